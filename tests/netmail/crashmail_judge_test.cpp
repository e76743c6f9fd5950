// Stored messages judged by an independent FidoNet tosser, crashmail (Debian package
// "crashmail"): the messages we write must be read by it as we meant them, and the messages it
// writes must be read by us as it meant them.
//
// Our writer -> crashmail: `crashmail SCAN` exports the outgoing (Local, not Sent) messages of
// a *.msg netmail area into a packet in its outbound; the packed message in the packet must
// carry our names, subject, date, net/node numbers and body bytes unchanged.
// crashmail -> our reader: `crashwrite` makes a packet from a text file and `crashmail TOSS`
// stores it in the *.msg area; ReadMsgHeader, MsgFieldText and MsgBodyLines must give back
// what crashwrite was told.
//
// Everything runs under a fresh temp folder, with HOME pointing there and every crashmail
// path in it; each run is bounded by timeout(1). The tests skip when crashmail is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/cp866_text.h"
#include "testkit/crashmail_world.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::Cp866;
using testkit::FilesEndingIn;
using testkit::PackedMessage;
using testkit::ReadHostFile;
using testkit::ReadPacket;
using testkit::TestProgram;
using testkit::TextLines;

std::string Nuls(std::size_t n) {
  return std::string(n, '\0');
}

// crashmail in a temp world: its inbound, outbound, work folders and the *.msg netmail area
// "netmail" live in the test program's folder, so the DOS path "netmail\2.msg" is a message
// of that area. Our node is the point 2:5020/4441.7 with its boss 2:5020/12 as the link.
class CrashmailJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!crashmail_.Found() || crashwrite_.empty()) {
      GTEST_SKIP() << "crashmail and crashwrite (Debian package crashmail) and timeout(1) are "
                      "needed as the judge; install them to run these tests";
    }
    ASSERT_EQ(root().find('"'), std::string::npos) << "temp path unusable in crashmail.prefs";
  }

  const std::string& root() const { return t_.dir.path(); }

  int Run(const std::string& program, std::vector<std::string> args) {
    return crashmail_.Run(program, std::move(args));
  }

  void Crashmail(const std::vector<std::string>& command) {
    const int status = crashmail_.Crashmail(command);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "crashmail failed or timed out (status " << status << "):\n"
        << RunLog();
  }

  std::string RunLog() const { return crashmail_.RunLog(); }

  TestProgram t_;
  testkit::CrashmailWorld crashmail_{t_.dir, {"2:5020/4441.7", "netmail", 3}};
  std::string crashwrite_ = testkit::FindProgram("crashwrite");
};

struct StoredMessage {
  MsgHeader header;
  std::vector<std::string> body;
};

// An outgoing message as our writer stores it: the header the way the import fills it (texts
// with NULs appended, net/node only, the date text) and the import's kludges, here for a
// message from our point 2:5020/4441.7 to the point 2:5020/12.3, so INTL, MSGID, FMPT and TOPT
// all appear; Cyrillic text, a tearline and an origin line.
StoredMessage OutgoingMessage(std::uint16_t attribute) {
  StoredMessage m;
  MsgHeader& h = m.header;
  h.fromUserName = Cp866("Ольга Сидорова") + Nuls(36);
  h.toUserName = "Ivan Petrov" + Nuls(36);
  h.subject = Cp866("Отчёт за май, №5") + Nuls(72);
  h.dateTime = std::string("05 Aug 02  12:34:56") + Nuls(1);
  h.origNet = 5020;
  h.origNode = 4441;
  h.destNet = 5020;
  h.destNode = 12;
  h.attribute = attribute;
  m.body = {
      "\x01INTL 2:5020/12 2:5020/4441",
      "\x01MSGID 2:5020/4441.7 3b309c2a",
      std::string(1, kSoh) + "FMPT 7",  // "\x01F" would be read as one hex escape
      "\x01TOPT 3",
      Cp866("Привет, Иван!"),
      "",
      Cp866("Съешь же ещё этих мягких французских булок, да выпей чаю."),
      Cp866("Ёлка, ёж: 100% (ок) ╔═╗"),
      "--- POSTRIX",
      OriginLine("Moscow gate", "2:5020/4441.7"),
  };
  return m;
}

void Store(Program& p, const std::string& path, const StoredMessage& m) {
  TextWriter w = CreateMessage(p, path, m.header);
  for (const std::string& line : m.body) w.WriteLine(line);
  w.Close();
}

// crashmail keeps its highwater mark in 1.msg and never exports that message, so the message
// under test is 2.msg.
constexpr const char* kOutgoingPath = "netmail\\2.msg";

TEST_F(CrashmailJudge, OutgoingMessageReachesThePacketUnchanged) {
  const StoredMessage m = OutgoingMessage(kAttrPrivate | kAttrKillSent | kAttrLocal);
  Store(t_.p, kOutgoingPath, m);
  const std::string body = t_.fs.ReadAll(kOutgoingPath).substr(kMsgHeaderSize);

  Crashmail({"SCAN"});

  const auto packets = FilesEndingIn(t_.dir.Host("outb"), ".out");
  ASSERT_EQ(packets.size(), 1u) << "one netmail packet for 2:5020/12 expected\n" << RunLog();
  const std::vector<PackedMessage> msgs = ReadPacket(ReadHostFile(packets[0]));
  ASSERT_EQ(msgs.size(), 1u) << RunLog();
  const PackedMessage& pm = msgs[0];
  EXPECT_EQ(pm.fromUserName, MsgFieldText(m.header.fromUserName));
  EXPECT_EQ(pm.toUserName, "Ivan Petrov");
  EXPECT_EQ(pm.subject, MsgFieldText(m.header.subject));
  EXPECT_EQ(pm.dateTime, m.header.dateTime);
  EXPECT_EQ(pm.origNet, 5020);
  EXPECT_EQ(pm.origNode, 4441);
  EXPECT_EQ(pm.destNet, 5020);
  EXPECT_EQ(pm.destNode, 12);
  EXPECT_EQ(pm.attribute & kAttrPrivate, kAttrPrivate);

  // The packed text starts with our body byte for byte; what crashmail appends after it is
  // only its own kludges (a Via line) and line ends.
  ASSERT_GE(pm.text.size(), body.size());
  EXPECT_EQ(pm.text.substr(0, body.size()), body) << Cp866ToUtf8(pm.text);
  for (const std::string& line : TextLines(pm.text.substr(body.size()))) {
    EXPECT_TRUE(line.empty() || IsKludgeLine(line)) << "crashmail changed the text: " << line;
  }
  // And crashmail's reading of the same lines matches ours.
  EXPECT_EQ(TextLines(pm.text.substr(0, body.size())), m.body);
}

// Which messages crashmail takes as outgoing tells whether our attribute word sits where the
// outside world looks for it; crashmail marks what it exported Sent (0x0008) by rewriting the
// header in place, and our reader must then see every other bit and every body byte unchanged.
TEST_F(CrashmailJudge, OnlyLocalMessagesAreExportedAndTheRewrittenHeaderReadsBack) {
  constexpr std::uint16_t kSent = 0x0008;
  const struct {
    std::uint16_t attribute;
    bool exported;
    const char* what;
  } cases[] = {
      {kImportedAttributes, false, "a message made by the import (0x0085) is incoming mail"},
      {kImportedAttributes | kAttrLocal, true, "the same with Local set"},
      {kAttrLocal, true, "Local alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(t_.dir.Host("outb"));
    t_.dir.MakeDir("outb");
    StoredMessage m = OutgoingMessage(c.attribute);
    Store(t_.p, kOutgoingPath, m);
    const std::string before = t_.fs.ReadAll(kOutgoingPath);

    Crashmail({"SCAN"});

    const bool packet = !FilesEndingIn(t_.dir.Host("outb"), ".out").empty();
    EXPECT_EQ(packet, c.exported) << RunLog();
    const MsgHeader h = ReadMsgHeader(t_.p, kOutgoingPath);
    EXPECT_EQ(h.attribute, c.exported ? (c.attribute | kSent) : c.attribute);
    EXPECT_EQ(MsgFieldText(h.fromUserName), MsgFieldText(m.header.fromUserName));
    EXPECT_EQ(MsgFieldText(h.subject), MsgFieldText(m.header.subject));
    EXPECT_EQ(MsgBodyLines(t_.p, kOutgoingPath), m.body);
    EXPECT_EQ(t_.fs.ReadAll(kOutgoingPath).substr(kMsgHeaderSize), before.substr(kMsgHeaderSize));
    if (!c.exported) {
      EXPECT_EQ(t_.fs.ReadAll(kOutgoingPath), before) << "file touched";
    }
  }
}

// crashwrite packs a text file into a netmail packet for our point, crashmail tosses it into
// the *.msg area, and our reader reads crashmail's file. crashmail copies each text field with
// the bytes that happened to follow the text in its buffer after the NUL, so the field's text
// is what stands before the first NUL.
TEST_F(CrashmailJudge, TossedMessageReadsAsCrashwriteWasTold) {
  const std::vector<std::string> lines = {
      Cp866("Здравствуйте, Ольга!"),
      "",
      Cp866("Письмо с длинной строкой: ") + std::string(40, '='),
      "Plain ASCII line, with trailing text.",
      "--- crashwrite",
  };
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  t_.dir.Write("body.txt", text);
  const std::string subject = Cp866("Ответ на письмо");
  const int status =
      Run(crashwrite_, {"DIR", t_.dir.Host("inb"), "FROMNAME", "Ivan Petrov", "FROMADDR",
                        "2:5020/12", "TONAME", Cp866("Ольга Сидорова"), "TOADDR", "2:5020/4441.7",
                        "SUBJECT", subject, "TEXT", t_.dir.Host("body.txt")});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << RunLog();
  ASSERT_EQ(FilesEndingIn(t_.dir.Host("inb"), ".pkt").size(), 1u) << RunLog();

  Crashmail({"TOSS", "NOSECURITY"});

  std::vector<std::string> names = t_.fs.List("netmail\\*.msg");
  ASSERT_EQ(names.size(), 1u) << RunLog();
  const std::string path = "netmail\\" + names[0];
  const MsgHeader h = ReadMsgHeader(t_.p, path);
  EXPECT_EQ(MsgFieldText(h.fromUserName), "Ivan Petrov");
  EXPECT_EQ(MsgFieldText(h.toUserName), Cp866("Ольга Сидорова"));
  EXPECT_EQ(MsgFieldText(h.subject), subject);
  // crashwrite dates the message now, in the stored date layout.
  const std::string date = MsgFieldText(h.dateTime);
  EXPECT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date.substr(9, 2), "  ") << date;
  EXPECT_EQ(h.origNet, 5020);
  EXPECT_EQ(h.origNode, 12);
  EXPECT_EQ(h.destNet, 5020);
  EXPECT_EQ(h.destNode, 4441);

  std::vector<std::string> body = MsgBodyLines(t_.p, path);
  std::vector<std::string> textLines;
  for (const std::string& l : body) {
    if (!IsKludgeLine(l)) textLines.push_back(l);
  }
  // crashmail ends the text with a NUL after the last CR: one empty last line.
  std::vector<std::string> expected = lines;
  expected.push_back("");
  EXPECT_EQ(textLines, expected);
  ASSERT_FALSE(body.empty());
  EXPECT_TRUE(IsKludgeLine(body[0])) << "crashmail's INTL/MSGID come first";
  EXPECT_TRUE(IsTearline(textLines[4]));
}

}  // namespace
}  // namespace postrix
