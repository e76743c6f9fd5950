// Imported messages judged by an independent FidoNet tosser, crashmail (Debian package
// "crashmail"): a message our import wrote, marked for sending, is packed by `crashmail SCAN`
// the way crashmail reads it. Its packed message must carry our sender, recipient, subject and
// net/node numbers, crashmail must route it by our INTL/FMPT/TOPT kludges to the boss of the
// user's point, and the text must keep our kludges (MSGID in its FTS form) and body.
//
// Everything runs under a fresh temp folder with HOME pointing there; each run is bounded by
// timeout(1). The test skips when crashmail or the conversion tools are missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "incoming/import_mail.h"
#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/crashmail_world.h"
#include "testkit/own_tools.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

class CrashmailImportJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crashmail_.Found()) {
      GTEST_SKIP() << "crashmail (Debian package crashmail) and timeout(1) are needed as the "
                      "judge";
    }
    ASSERT_EQ(t_.dir.path().find('"'), std::string::npos);
    const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                                POSTRIX_BIN_DIR + " " + t_.dir.path();
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    for (const char* d : {"netmail", "in"}) t_.dir.MakeDir(d);

    Settings& s = t_.p.settings;
    s.USERNAME = "Ivan Petrov";
    s.ADDRESS = "2:5020/12.7";
    s.NETMAIL = "netmail\\";
    s.FILES = "files\\";
  }

  int Crashmail(const std::vector<std::string>& command) { return crashmail_.Crashmail(command); }

  std::string Logs() const { return t_.dir.Read("run.log") + "\n" + t_.dir.Read("crashmail.log"); }

  testkit::ToolProgram t_;
  // crashmail stands where the gateway stands: the sender's point 2:5030/1.3 is its AKA.
  testkit::CrashmailWorld crashmail_{t_.dir, {"2:5030/1.3", "area", 6}};
};

TEST_F(CrashmailImportJudge, ReadsSenderRecipientSubjectAndKludges) {
  // A koi8-r mail from a sender whom the address book gives the point address 2:5030/1.3.
  t_.dir.Write("work/address.lst", "Olga Kim <olga.kim@example.ru> 2:5030/1.3\r\n");
  t_.p.AddressList = {"Olga Kim <olga.kim@example.ru> 2:5030/1.3"};
  t_.dir.Write("in/1.txt",
               "From: =?koi8-r?b?78zYx8Eg68nN?= <olga.kim@example.ru>\r\n"
               "To: Ivan Petrov <ivan@example.ru>\r\n"
               "Subject: =?koi8-r?b?79Teo9Qg2sEgzcHK?=\r\n"
               "Date: Mon, 5 Aug 2002 12:34:56 +0300\r\n"
               "Message-ID: <20020805.1@example.ru>\r\n"
               "\r\n"
               "Body.\r\n");
  ImportMail(t_.p, "in\\1.txt", "netmail\\1.msg");
  const MsgHeader ours = ReadMsgHeader(t_.p, "netmail\\1.msg");
  const std::vector<std::string> ourBody = MsgBodyLines(t_.p, "netmail\\1.msg");

  // Marked for sending and put into crashmail's area as 2.msg (it keeps its highwater mark
  // in 1.msg and never exports that one).
  t_.fs.Copy("netmail\\1.msg", "area\\2.msg");
  MsgHeader outgoing = ours;
  outgoing.attribute |= kAttrLocal;
  WriteMsgHeader(t_.p, "area\\2.msg", outgoing);

  const int status = Crashmail({"SCAN"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Logs();

  const std::vector<fs::path> packets = testkit::FilesEndingIn(t_.dir.Host("outb"), ".out");
  ASSERT_EQ(packets.size(), 1u) << "one packet for the boss 2:5020/12 expected\n" << Logs();
  const std::string bytes = testkit::ReadHostFile(packets[0]);
  const testkit::PacketHeader header = testkit::ReadPacketHeader(bytes);
  const std::vector<testkit::PackedMessage> packed = testkit::ReadPacket(bytes);
  ASSERT_EQ(packed.size(), 1u) << Logs();
  const testkit::PackedMessage& pkt = packed[0];

  // Routed by our kludges: from the point 2:5030/1.3 to the boss of the point 2:5020/12.7.
  EXPECT_EQ(header.destNet, 5020);
  EXPECT_EQ(header.destNode, 12);
  EXPECT_EQ(pkt.origNet, 5030);
  EXPECT_EQ(pkt.origNode, 1);
  EXPECT_EQ(pkt.destNet, 5020);
  EXPECT_EQ(pkt.destNode, 12);
  // The sender's name from the address book, the subject decoded from koi8-r into code
  // page 866, both as we stored them.
  EXPECT_EQ(pkt.fromUserName, "Olga Kim");
  EXPECT_EQ(pkt.toUserName, "Ivan Petrov");
  EXPECT_EQ(Cp866ToUtf8(pkt.subject), "Отчёт за май");
  EXPECT_EQ(pkt.fromUserName, MsgFieldText(ours.fromUserName));
  EXPECT_EQ(pkt.subject, MsgFieldText(ours.subject));

  const std::vector<std::string> lines = testkit::TextLines(pkt.text);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("\x01INTL 2:5020/12 2:5030/1")) << Cp866ToUtf8(pkt.text);
  EXPECT_TRUE(has(std::string(1, kSoh) + "FMPT 3")) << Cp866ToUtf8(pkt.text);
  EXPECT_TRUE(has("\x01TOPT 7")) << Cp866ToUtf8(pkt.text);
  EXPECT_TRUE(
      has("\x01"
          "CHRS: CP866 2"))
      << Cp866ToUtf8(pkt.text);
  ASSERT_GE(ourBody.size(), 2u);
  EXPECT_TRUE(ourBody[1].starts_with("\x01MSGID: <20020805.1@example.ru> ")) << ourBody[1];
  EXPECT_TRUE(has(ourBody[1])) << Cp866ToUtf8(pkt.text);
  // crashmail's log names the message's real origin and destination, points included.
  const std::string log = t_.dir.Read("crashmail.log");
  EXPECT_NE(log.find("2:5030/1.3"), std::string::npos) << log;
  EXPECT_NE(log.find("2:5020/12.7"), std::string::npos) << log;
}

}  // namespace
}  // namespace postrix
