// What postrix-msg writes, judged by crashmail (Debian package "crashmail"), an independent
// FidoNet tosser: `crashmail SCAN` packs the outgoing messages of the *.msg netmail area, and
// the packed message must carry our names, subject, attributes, kludges and text.
#include <gtest/gtest.h>

#include "msg_folder.h"
#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/cp866_text.h"
#include "testkit/crashmail_world.h"

namespace postrix::reader_test {
namespace {

using testkit::Cp866;

TEST(CrashmailReadsWrittenNetmail, NamesSubjectAttributesKludgesText) {
  MsgFolder f;
  testkit::CrashmailWorld crashmail(f.dir, {"2:5020/4441.12", "netmail", 3});
  if (!crashmail.Found()) {
    GTEST_SKIP() << "crashmail and timeout(1) are needed as the judge (Debian package crashmail)";
  }
  ASSERT_EQ(f.dir.path().find('"'), std::string::npos);
  // The gateway node as crashmail's link, so the netmail for it is packed.
  f.dir.Write("crashmail.prefs", f.dir.Read("crashmail.prefs") + "NODE 2:5020/4441 \"\" \"\"\n");
  // crashmail keeps its highwater mark in 1.msg and never packs that one.
  MsgHeader mark;
  f.dir.Write("netmail/1.msg", EncodeMsgHeader(mark) + "\r\n");

  ProcessResult w = f.Msg({"write", "--to", "Sergey Ivanov", "--subject", "Отчёт за май"},
                          "Привет, Сергей!\n\n╔═══╗ Ёлка\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;
  ASSERT_TRUE(f.dir.Exists("netmail/2.msg"));
  const std::string stored = f.dir.Read("netmail/2.msg");

  const int status = crashmail.Crashmail({"SCAN"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << crashmail.RunLog();
  const auto packets = testkit::FilesEndingIn(f.dir.Host("outb"), ".out");
  ASSERT_EQ(packets.size(), 1u) << crashmail.RunLog();
  const auto messages = testkit::ReadPacket(testkit::ReadHostFile(packets[0]));
  ASSERT_EQ(messages.size(), 1u) << crashmail.RunLog();
  const testkit::PackedMessage& m = messages[0];
  EXPECT_EQ(m.fromUserName, "Ivan Petrov");
  EXPECT_EQ(m.toUserName, "Sergey Ivanov");
  EXPECT_EQ(m.subject, Cp866("Отчёт за май"));
  EXPECT_EQ(m.dateTime, DecodeMsgHeader(stored).dateTime);
  EXPECT_EQ(m.origNet, 5020);
  EXPECT_EQ(m.origNode, 4441);
  EXPECT_EQ(m.destNet, 5020);
  EXPECT_EQ(m.destNode, 4441);
  EXPECT_EQ(m.attribute & kAttrPrivate, kAttrPrivate);

  const std::vector<std::string> lines = testkit::TextLines(m.text);
  auto has = [&lines](const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  };
  EXPECT_TRUE(has("\x01INTL 2:5020/4441 2:5020/4441")) << Cp866ToUtf8(m.text);
  EXPECT_TRUE(
      has("\x01"
          "FMPT 12"));
  EXPECT_TRUE(
      has("\x01"
          "CHRS: CP866 2"));
  const auto msgid = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("\x01MSGID: 2:5020/4441.12 ");
  });
  ASSERT_NE(msgid, lines.end()) << Cp866ToUtf8(m.text);
  EXPECT_EQ(msgid->size(), std::string("\x01MSGID: 2:5020/4441.12 ").size() + 8);
  const std::string text = Cp866("Привет, Сергей!\r\n\r\n╔═══╗ Ёлка\r\n");
  EXPECT_NE(m.text.find(text), std::string::npos) << Cp866ToUtf8(m.text);
  // crashmail's reading of the body is ours, line for line, up to what it appends.
  const std::vector<std::string> ours = testkit::TextLines(stored.substr(kMsgHeaderSize));
  ASSERT_GE(lines.size(), ours.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(ours.size())),
            ours);
}

// Netmail to a FidoNet node (--address): crashmail packs it for that node, from the point.
TEST(CrashmailReadsWrittenNetmail, ToAFidoNetNode) {
  MsgFolder f;
  testkit::CrashmailWorld crashmail(f.dir, {"2:5020/4441.12", "netmail", 3});
  if (!crashmail.Found()) {
    GTEST_SKIP() << "crashmail and timeout(1) are needed as the judge (Debian package crashmail)";
  }
  f.dir.Write("crashmail.prefs", f.dir.Read("crashmail.prefs") + "NODE 2:5030/1234 \"\" \"\"\n");
  MsgHeader mark;
  f.dir.Write("netmail/1.msg", EncodeMsgHeader(mark) + "\r\n");
  ProcessResult w =
      f.Msg({"write", "--to", "Vasya Pupkin", "--address", "2:5030/1234", "--subject", "Привет"},
            "Как дела?\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;

  const int status = crashmail.Crashmail({"SCAN"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << crashmail.RunLog();
  const auto packets = testkit::FilesEndingIn(f.dir.Host("outb"), ".out");
  ASSERT_EQ(packets.size(), 1u) << crashmail.RunLog();
  const auto messages = testkit::ReadPacket(testkit::ReadHostFile(packets[0]));
  ASSERT_EQ(messages.size(), 1u) << crashmail.RunLog();
  const testkit::PackedMessage& m = messages[0];
  EXPECT_EQ(m.toUserName, "Vasya Pupkin");
  EXPECT_EQ(m.subject, Cp866("Привет"));
  EXPECT_EQ(m.destNet, 5030);
  EXPECT_EQ(m.destNode, 1234);
  EXPECT_NE(m.text.find("\x01INTL 2:5030/1234 2:5020/4441\r"), std::string::npos)
      << Cp866ToUtf8(m.text);
  EXPECT_NE(m.text.find(Cp866("Как дела?")), std::string::npos) << Cp866ToUtf8(m.text);
  EXPECT_EQ(m.text.find("\x01To:"), std::string::npos);
}

}  // namespace
}  // namespace postrix::reader_test
