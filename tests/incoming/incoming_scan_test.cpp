// The incoming scan: order, numbering, screen and log lines, archiving, the failure trap and
// the journal that lets a killed scan be finished by the next one.
#include "incoming/incoming_scan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "netmail/msg_header.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

const std::string kPacket =
    "p\xA0"
    "cket(s)";  // with the Cyrillic a

std::string SimpleMail(const std::string& subject) {
  return "From: Ivan Petrov <ivan@example.ru>\r\nSubject: " + subject + "\r\nMessage-ID: <" +
         subject + "@example.ru>\r\n\r\nBody.\r\n";
}

struct ScanWorld {
  ScanWorld() {
    for (const char* d : {"work", "netmail", "archive", "nmail/in"}) t.dir.MakeDir(d);
    Settings& s = t.p.settings;
    s.DOSMAIL = "nmail\\";
    s.MailInbox = "in\\";
    s.ARCHIVE = "archive\\";
    s.NETMAIL = "netmail\\";
    s.LOGFILE = "postrix.log";
    s.USERNAME = "Andrey Kuznetsov";
    s.ADDRESS = "2:5020/12.7";
  }
  void Inbox(const std::string& name, const std::string& bytes) {
    t.dir.Write("nmail/in/" + name, bytes);
  }
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(t.dir.Host(folder))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Subject(const std::string& msg) {
    return MsgFieldText(ReadMsgHeader(t.p, "netmail\\" + msg).subject);
  }
  TestProgram t;
};

TEST(TossIncoming, NothingToToss) {
  ScanWorld w;
  w.t.dir.Write("netmail/3.msg", "x");
  TossIncoming(w.t.p);
  EXPECT_EQ(w.t.console.teletype(), "Incoming " + kPacket + " not found...\r\n\r\n");
  EXPECT_EQ(w.t.dir.Read("postrix.log"), "Incoming " + kPacket + " not found...\r\n");
  EXPECT_EQ(w.t.clock.waits(), 2);
  EXPECT_EQ(w.Names("netmail"), std::vector<std::string>{"3.msg"});
  EXPECT_TRUE(w.Names("archive").empty());
}

// Numeric order, both bases taken once from the highest numbers, screen and log lines, the
// companion moved with its source.
TEST(TossIncoming, ConvertsInNumericOrderAndArchives) {
  ScanWorld w;
  w.t.dir.Write("netmail/5.msg", "x");
  w.t.dir.Write("netmail/17.msg", "x");
  w.t.dir.Write("archive/00000012.txt", "x");
  w.Inbox("10.TXT", SimpleMail("ten"));
  w.Inbox("9.TXT", SimpleMail("nine"));
  w.Inbox("9.wrk", "envelope");
  w.t.dir.Write("postrix.log", "earlier\r\n");

  TossIncoming(w.t.p);

  const std::string convert1 = "Convert 9.TXT to 18.MSG... OK\r\n";
  const std::string convert2 = "Convert 10.TXT to 19.MSG... OK\r\n";
  const std::string tossing = "Tossing 2 incoming " + kPacket + "...\r\n";
  EXPECT_EQ(w.t.console.teletype(), tossing + "\r\n" + convert1 + convert2 + "\r\n");
  EXPECT_EQ(w.t.dir.Read("postrix.log"), "earlier\r\n" + tossing + convert1 + convert2);
  EXPECT_EQ(w.Subject("18.msg"), "nine");
  EXPECT_EQ(w.Subject("19.msg"), "ten");
  EXPECT_EQ(w.Names("archive"), (std::vector<std::string>{"00000012.txt", "00000013.txt",
                                                          "00000013.wrk", "00000014.txt"}));
  EXPECT_EQ(w.t.dir.Read("archive/00000013.txt"), SimpleMail("nine"));
  EXPECT_TRUE(w.Names("nmail/in").empty());
  EXPECT_EQ(w.Names("netmail"), (std::vector<std::string>{"17.msg", "18.msg", "19.msg", "5.msg"}));
  EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  EXPECT_EQ(w.t.clock.waits(), 2);
}

// An empty file makes no message: "Failed", it stays, its companion is still archived, and
// its numbers are not reused by the next file.
TEST(TossIncoming, EmptyFileFailsAndStays) {
  ScanWorld w;
  w.Inbox("00000001.TXT", "");
  w.Inbox("00000001.WRK", "envelope");
  w.Inbox("00000002.TXT", SimpleMail("two"));
  TossIncoming(w.t.p);
  EXPECT_NE(w.t.console.teletype().find("Convert 00000001.TXT to 1.MSG... Failed\r\n"
                                        "Convert 00000002.TXT to 2.MSG... OK\r\n"),
            std::string::npos)
      << w.t.console.teletype();
  EXPECT_EQ(w.Names("nmail/in"), std::vector<std::string>{"00000001.TXT"});
  EXPECT_EQ(w.Names("netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(w.Names("archive"), (std::vector<std::string>{"00000001.wrk", "00000002.txt"}));
}

// A failure ends the scan: "Failed" on the screen and in the log, the mail in hand and all
// later ones stay in the inbox, nothing of the failed message is left in NETMAIL.
TEST(TossIncoming, FailureTrap) {
  const struct {
    const char* what;
    void (*arrange)(ScanWorld&);
  } cases[] = {
      {"the import fails (an ADDRESS without a zone)",
       [](ScanWorld& w) { w.t.p.settings.ADDRESS = "5020/12"; }},
      {"the message is written, then the archive is missing",
       [](ScanWorld& w) {
         std::filesystem::remove_all(w.t.dir.Host("archive"));
         w.t.p.settings.ARCHIVE = "gone\\";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanWorld w;
    w.Inbox("00000001.TXT", SimpleMail("one"));
    w.Inbox("00000002.TXT", SimpleMail("two"));
    c.arrange(w);
    TossIncoming(w.t.p);
    EXPECT_EQ(w.t.console.teletype(), "Tossing 2 incoming " + kPacket + "...\r\n\r\n" +
                                          "Convert 00000001.TXT to 1.MSG... Failed\r\n");
    EXPECT_EQ(w.t.dir.Read("postrix.log"), "Tossing 2 incoming " + kPacket + "...\r\n" +
                                               "Convert 00000001.TXT to 1.MSG... Failed\r\n");
    EXPECT_EQ(w.Names("nmail/in"), (std::vector<std::string>{"00000001.TXT", "00000002.TXT"}));
    EXPECT_TRUE(w.Names("netmail").empty());
    EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
    EXPECT_EQ(w.t.clock.waits(), 1);
  }
}

// A companion whose archive name is taken (the numbering looks only at "*.txt") is archived
// beside it instead of ending the scan after its mail was already archived.
TEST(TossIncoming, CompanionArchiveNameTaken) {
  ScanWorld w;
  w.t.dir.Write("archive/00000001.wrk", "older");
  w.Inbox("00000007.TXT", SimpleMail("seven"));
  w.Inbox("00000007.WRK", "envelope");
  TossIncoming(w.t.p);
  EXPECT_EQ(w.Names("archive"),
            (std::vector<std::string>{"00000001.txt", "00000001.wr1", "00000001.wrk"}));
  EXPECT_EQ(w.t.dir.Read("archive/00000001.wrk"), "older");
  EXPECT_TRUE(w.Names("nmail/in").empty());
}

// What a scan killed with a mail in hand leaves, and what the next scan makes of it: each
// mail imported exactly once, none lost.
TEST(TossIncoming, FinishesWhatAKilledScanLeft) {
  const std::string journal =
      "nmail\\in\\00000001.TXT\r\nnetmail\\1.msg\r\narchive\\00000001.txt\r\n"
      "nmail\\in\\00000001.wrk\r\narchive\\00000001.wrk\r\n";
  const struct {
    const char* what;
    bool message, sourceInInbox, companionInInbox, tempMessage;
    std::vector<std::string> netmail, archive;
  } cases[] = {
      {"killed while writing the message: imported now",
       false,
       true,
       true,
       true,
       {"1.msg"},
       {"00000001.txt", "00000001.wrk"}},
      {"killed after the message was renamed into place: the source is archived, not imported "
       "again",
       true,
       true,
       true,
       false,
       {"1.msg"},
       {"00000001.txt", "00000001.wrk"}},
      {"killed after the source was archived: the companion follows",
       true,
       false,
       true,
       false,
       {"1.msg"},
       {"00000001.txt", "00000001.wrk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanWorld w;
    w.t.dir.Write("work/TOSS.JNL", journal);
    if (c.message) w.t.dir.Write("netmail/1.msg", std::string(190, '\0') + "done\r\n");
    if (c.tempMessage) w.t.dir.Write("netmail/IMPORT.$$$", "half");
    if (c.sourceInInbox) {
      w.Inbox("00000001.TXT", SimpleMail("one"));
    } else {
      w.t.dir.Write("archive/00000001.txt", SimpleMail("one"));
    }
    if (c.companionInInbox) w.Inbox("00000001.wrk", "envelope");

    TossIncoming(w.t.p);

    EXPECT_EQ(w.Names("netmail"), c.netmail);
    EXPECT_EQ(w.Names("archive"), c.archive);
    EXPECT_TRUE(w.Names("nmail/in").empty());
    EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
    if (c.message) {
      EXPECT_EQ(w.t.dir.Read("netmail/1.msg").substr(190), "done\r\n") << "imported twice";
    } else {
      EXPECT_EQ(w.Subject("1.msg"), "one");
    }
  }
}

}  // namespace
}  // namespace postrix
