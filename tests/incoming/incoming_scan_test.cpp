// The incoming scan: order, numbering, screen and log lines, archiving, the failure trap and
// the journal that lets a killed scan be finished by the next one.
#include "incoming/incoming_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "netmail/msg_header.h"
#include "testkit/scan_settings.h"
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

// Fails file operations as a failing disk would: the `nth` and (with `always`) every later
// operation `operation` on a host path that ends with `suffix`. Records every operation asked.
class FailOn : public FaultPlan {
 public:
  FailOn(std::string operation, std::string suffix, int nth, bool always = false, int err = EIO)
      : operation_(std::move(operation)),
        suffix_(std::move(suffix)),
        nth_(nth),
        always_(always),
        err_(err) {}
  int Before(std::string_view operation, std::string_view host_path) override {
    asked.push_back(std::string(operation) + " " + std::string(host_path));
    if (operation != operation_ || !host_path.ends_with(suffix_)) return 0;
    ++seen_;
    return seen_ == nth_ || (always_ && seen_ > nth_) ? err_ : 0;
  }
  std::vector<std::string> asked;

 private:
  std::string operation_, suffix_;
  int nth_;
  bool always_;
  int err_;
  int seen_ = 0;
};

struct ScanWorld {
  ScanWorld() {
    for (const char* d : {"work", "netmail", "archive", "nmail/in"}) t.dir.MakeDir(d);
    testkit::UseScanSettings(t.p.settings, "Andrey Kuznetsov");
  }
  void Inbox(const std::string& name, const std::string& bytes) {
    t.dir.Write("nmail/in/" + name, bytes);
  }
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (!t.dir.Exists(folder)) return names;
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
  std::optional<FailOn> plan;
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

const char* const kSubjects[] = {"one", "two", "three", "four"};

std::string ConvertLine(int n, const char* word) {
  return "Convert 0000000" + std::to_string(n) + ".TXT to " + std::to_string(n) + ".MSG... " +
         word + "\r\n";
}

// How many messages in NETMAIL carry each subject.
std::map<std::string, int> SubjectCounts(ScanWorld& w) {
  std::map<std::string, int> counts;
  for (const std::string& name : w.Names("netmail")) ++counts[w.Subject(name)];
  return counts;
}

// A failure ends the scan: "Failed" on the screen and in the log; the mail in hand and all
// later ones stay in the inbox with nothing of the failed message left in NETMAIL, while the
// earlier mails of its batch are archived. When even that fails, the journal stays, a scan
// that fails the same way leaves it again, and the first scan that can finishes it: each mail
// imported exactly once.
TEST(TossIncoming, FailureTrap) {
  const struct {
    const char* what;
    int mails;
    std::function<void(ScanWorld&, std::optional<FailOn>&)> arrange, mend;
    std::string lines;  // after the "Tossing" line and the empty line
    std::vector<std::string> inbox, netmail, archive;
    bool journalStays;
  } cases[] = {
      {"the import fails (an ADDRESS without a zone)",
       2,
       [](ScanWorld& w, auto&) { w.t.p.settings.ADDRESS = "5020/12"; },
       [](ScanWorld& w, auto&) { w.t.p.settings.ADDRESS = "2:5020/12.7"; },
       ConvertLine(1, "Failed"),
       {"00000001.TXT", "00000002.TXT"},
       {},
       {},
       false},
      {"the third message of the batch cannot be written",
       4,
       [](ScanWorld&, auto& plan) { plan.emplace("write", ".msg", 3); },
       [](ScanWorld&, auto&) {},
       ConvertLine(1, "OK") + ConvertLine(2, "OK") + ConvertLine(3, "Failed"),
       {"00000003.TXT", "00000004.TXT"},
       {"1.msg", "2.msg"},
       {"00000001.txt", "00000002.txt"},
       false},
      {"the second source cannot be archived once: the trap archives it",
       2,
       [](ScanWorld&, auto& plan) { plan.emplace("rename", "in/00000002.TXT", 1); },
       [](ScanWorld&, auto&) {},
       ConvertLine(1, "OK") + ConvertLine(2, "OK") + "Failed\r\n",
       {},
       {"1.msg", "2.msg"},
       {"00000001.txt", "00000002.txt"},
       false},
      {"the batch's messages cannot be flushed to the disk",
       2,
       [](ScanWorld&, auto& plan) { plan.emplace("flush", "netmail", 1, true); },
       [](ScanWorld&, auto& plan) { plan.reset(); },
       ConvertLine(1, "OK") + ConvertLine(2, "OK") + "Failed\r\n",
       {"00000001.TXT", "00000002.TXT"},
       {"1.msg", "2.msg"},
       {},
       true},
      {"the archive is missing at the end of the batch",
       2,
       [](ScanWorld& w, auto&) {
         std::filesystem::remove_all(w.t.dir.Host("archive"));
         w.t.p.settings.ARCHIVE = "gone\\";
       },
       [](ScanWorld& w, auto&) { w.t.dir.MakeDir("gone"); },
       ConvertLine(1, "OK") + ConvertLine(2, "OK") + "Failed\r\n",
       {"00000001.TXT", "00000002.TXT"},
       {"1.msg", "2.msg"},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanWorld w;
    for (int n = 1; n <= c.mails; ++n) {
      w.Inbox("0000000" + std::to_string(n) + ".TXT", SimpleMail(kSubjects[n - 1]));
    }
    std::optional<FailOn> plan;
    c.arrange(w, plan);
    if (plan) w.t.fs.SetFaultPlan(&*plan);
    TossIncoming(w.t.p);
    const std::string tossing =
        "Tossing " + std::to_string(c.mails) + " incoming " + kPacket + "...\r\n";
    EXPECT_EQ(w.t.console.teletype(), tossing + "\r\n" + c.lines);
    EXPECT_EQ(w.t.dir.Read("postrix.log"), tossing + c.lines);
    EXPECT_EQ(w.Names("nmail/in"), c.inbox);
    EXPECT_EQ(w.Names("netmail"), c.netmail);
    EXPECT_EQ(w.Names("archive"), c.archive);
    EXPECT_EQ(w.t.dir.Exists("work/TOSS.JNL"), c.journalStays);
    EXPECT_EQ(w.t.clock.waits(), 1);

    if (c.journalStays) {
      TossIncoming(w.t.p);  // fails again before it imports anything
      EXPECT_TRUE(w.t.dir.Exists("work/TOSS.JNL")) << "a journal not yet finished is kept";
      EXPECT_EQ(w.Names("netmail"), c.netmail);
    }
    c.mend(w, plan);
    w.t.fs.SetFaultPlan(plan ? &*plan : nullptr);
    TossIncoming(w.t.p);
    w.t.fs.SetFaultPlan(nullptr);
    std::map<std::string, int> once;
    for (int n = 1; n <= c.mails; ++n) once[kSubjects[n - 1]] = 1;
    EXPECT_EQ(SubjectCounts(w), once);
    EXPECT_TRUE(w.Names("nmail/in").empty());
    EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  }
}

// More mails than one batch holds: every mail in order with its lines, each source archived
// only after a flush that followed the writing of its message, and one flush per batch.
TEST(TossIncoming, ManyMailsInBatches) {
  ScanWorld w;
  constexpr int kMails = 150;
  std::string lines;
  char name[16];
  for (int n = 1; n <= kMails; ++n) {
    std::snprintf(name, sizeof name, "%08d.TXT", n);
    w.Inbox(name, SimpleMail("mail " + std::to_string(n)));
    if (n % 7 == 0) w.Inbox(std::string(name, 8) + ".wrk", "envelope");
    lines += "Convert " + std::string(name) + " to " + std::to_string(n) + ".MSG... OK\r\n";
  }
  FailOn record("", "", 0);
  w.t.fs.SetFaultPlan(&record);
  TossIncoming(w.t.p);
  w.t.fs.SetFaultPlan(nullptr);

  EXPECT_EQ(w.t.console.teletype(),
            "Tossing 150 incoming " + kPacket + "...\r\n\r\n" + lines + "\r\n");
  EXPECT_TRUE(w.Names("nmail/in").empty());
  EXPECT_EQ(w.Names("archive").size(), std::size_t{kMails + kMails / 7});
  EXPECT_EQ(w.Names("netmail").size(), std::size_t{kMails});
  EXPECT_EQ(w.Subject("150.msg"), "mail 150");
  EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JN2"));

  int written = 0, flushedUpTo = 0, flushes = 0;
  for (const std::string& op : record.asked) {
    if (op.starts_with("write ") && op.ends_with(".msg")) ++written;
    if (op.starts_with("flush ")) flushedUpTo = written, ++flushes;
    const std::size_t at = op.find("/nmail/in/");
    if (op.starts_with("rename ") && op.ends_with(".TXT") && at != std::string::npos) {
      const int n = std::stoi(op.substr(at + 10, 8));
      EXPECT_LE(n, flushedUpTo) << "mail " << n << " archived before its message was flushed";
    }
  }
  EXPECT_EQ(written, kMails);
  EXPECT_LE(flushes, 3) << "a flush per batch, not per mail";
}

// A mail that cannot be imported is set aside in nmail\failed\ with a notice in its message's
// place, and the scan goes on with the next; a mail over the size limit is set aside unread.
TEST(TossIncoming, SetsAsideAMailItCannotImportAndGoesOn) {
  const struct {
    const char* what;
    std::function<void(ScanWorld&)> arrange;
    std::string mail;    // the second of three
    std::string said;    // what the scan says of it
    std::string reason;  // what the notice says of it
  } cases[] = {
      // Not the disk (that ends the scan, and the mail is tried again): a failure of the
      // mail's own, here the file layer refusing the message's name for the second mail.
      {"its import fails",
       [](ScanWorld& w) {
         w.plan.emplace("write", "netmail/2.msg", 1, false, ENAMETOOLONG);
         w.t.fs.SetFaultPlan(&*w.plan);
       },
       SimpleMail("two"), "Bad file name or number (52)", "Reason: Bad file name or number (52)"},
      {"it is larger than POSTRIX_MAIL_LIMIT",
       [](ScanWorld& w) { w.t.env = Environment({"POSTRIX_MAIL_LIMIT=1"}); },
       SimpleMail("two") + std::string(1 << 20, 'x') + "\r\n", "larger than 1 MB",
       "The mail is 2 MB, more than the 1 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanWorld w;
    c.arrange(w);
    w.Inbox("00000001.TXT", SimpleMail("one"));
    w.Inbox("00000002.TXT", c.mail);
    w.Inbox("00000002.WRK", "envelope");
    w.Inbox("00000003.TXT", SimpleMail("three"));
    EXPECT_EQ(TossIncoming(w.t.p), 1);
    const std::string lines = ConvertLine(1, "OK") + ConvertLine(2, "Failed") +
                              "Set aside as nmail\\failed\\00000002.TXT: " + c.said + "\r\n" +
                              ConvertLine(3, "OK");
    EXPECT_NE(w.t.console.teletype().find(lines), std::string::npos) << w.t.console.teletype();
    EXPECT_NE(w.t.dir.Read("postrix.log").find(lines), std::string::npos);
    EXPECT_EQ(w.t.console.notices(),
              std::vector<std::string>{
                  "received mail nmail\\in\\00000002.TXT could not be imported: Set aside as "
                  "nmail\\failed\\00000002.TXT: " +
                  c.said});
    EXPECT_TRUE(w.Names("nmail/in").empty());
    EXPECT_EQ(w.Names("nmail/failed"), std::vector<std::string>{"00000002.TXT"});
    EXPECT_EQ(w.t.dir.Read("nmail/failed/00000002.TXT"), c.mail);
    EXPECT_EQ(w.Names("archive"),
              (std::vector<std::string>{"00000001.txt", "00000002.wrk", "00000003.txt"}));
    EXPECT_EQ(w.Subject("1.msg"), "one");
    EXPECT_EQ(w.Subject("3.msg"), "three");
    // The notice: to the user, naming the mail, where it is and why, its kludges whole.
    const std::string notice = w.t.dir.Read("netmail/2.msg");
    for (const std::string kludge :
         {"POSTRIX: set aside", "INTL 2:5020/12 2:5020/4441", "TOPT 7", "CHRS: CP866 2"}) {
      EXPECT_NE(notice.find("\x01" + kludge + "\r\n"), std::string::npos) << kludge;
    }
    const MsgHeader h = ReadMsgHeader(w.t.p, "netmail\\2.msg");
    EXPECT_EQ(MsgFieldText(h.subject), "Mail set aside: 00000002.TXT");
    EXPECT_EQ(MsgFieldText(h.toUserName), "Andrey Kuznetsov");
    std::string text;
    for (const std::string& l : MsgBodyLines(w.t.p, "netmail\\2.msg")) text += l + " ";
    for (const std::string& part :
         {std::string("nmail\\in\\00000002.TXT"), std::string("nmail\\failed\\00000002.TXT"),
          c.reason, std::string("move it back into nmail\\in\\")}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " not in: " << text;
    }
    EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  }
}

// Killed after a mail's notice was written but before the mail moved: the next scan moves it
// into the failed folder (not into ARCHIVE), writes no second notice, and goes on.
TEST(TossIncoming, FinishesASetAsideThatAKillCutShort) {
  ScanWorld w;
  w.Inbox("00000001.TXT", SimpleMail("one"));
  w.Inbox("00000002.TXT", SimpleMail("two"));
  w.Inbox("00000003.TXT", SimpleMail("three"));
  // The second mail's import fails as in the test above; the kill comes at its move.
  struct KillAtMove : FaultPlan {
    int Before(std::string_view operation, std::string_view host_path) override {
      if (operation == "write" && host_path.ends_with("netmail/2.msg") && !failed) {
        failed = true;
        return ENAMETOOLONG;
      }
      if (operation == "rename" && host_path.ends_with("in/00000002.TXT")) ::raise(SIGKILL);
      return 0;
    }
    bool failed = false;
  };
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    KillAtMove plan;
    w.t.fs.SetFaultPlan(&plan);
    TossIncoming(w.t.p);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the scan was not killed at the move";
  ASSERT_EQ(w.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  ASSERT_TRUE(w.t.dir.Exists("nmail/in/00000002.TXT"));

  EXPECT_EQ(TossIncoming(w.t.p), 0);
  EXPECT_EQ(w.Names("nmail/failed"), std::vector<std::string>{"00000002.TXT"});
  EXPECT_TRUE(w.Names("nmail/in").empty());
  EXPECT_EQ(w.Names("archive"), (std::vector<std::string>{"00000001.txt", "00000002.txt"}));
  EXPECT_EQ(w.t.dir.Read("archive/00000002.txt"), SimpleMail("three"));
  std::map<std::string, int> once = {{"one", 1}, {"Mail set aside: 00000002.TXT", 1}, {"three", 1}};
  EXPECT_EQ(SubjectCounts(w), once);
}

// The move into the failed folder fails once (a disk error there ends the scan): the notice
// goes with it, the mail stays in the inbox, and the next scan sets it aside with one notice.
TEST(TossIncoming, ASetAsideWhoseMoveFailsIsDoneAgainWithOneNotice) {
  ScanWorld w;
  w.Inbox("00000001.TXT", SimpleMail("one"));
  struct FailImportThenMove : FaultPlan {
    int Before(std::string_view operation, std::string_view host_path) override {
      if (operation == "write" && host_path.ends_with("netmail/1.msg") && imports++ == 0) {
        return ENAMETOOLONG;
      }
      if (operation == "rename" && host_path.ends_with("in/00000001.TXT") && moves++ == 0) {
        return EIO;
      }
      return 0;
    }
    int imports = 0, moves = 0;
  } plan;
  w.t.fs.SetFaultPlan(&plan);
  EXPECT_EQ(TossIncoming(w.t.p), 0);
  EXPECT_EQ(w.t.console.teletype().substr(w.t.console.teletype().size() - 8), "Failed\r\n");
  EXPECT_TRUE(w.Names("netmail").empty()) << "the notice of a mail not moved";
  EXPECT_EQ(w.Names("nmail/in"), std::vector<std::string>{"00000001.TXT"});

  plan.imports = 0;  // the import fails again; the move works now
  EXPECT_EQ(TossIncoming(w.t.p), 1);
  w.t.fs.SetFaultPlan(nullptr);
  EXPECT_EQ(w.Names("nmail/failed"), std::vector<std::string>{"00000001.TXT"});
  EXPECT_EQ(SubjectCounts(w), (std::map<std::string, int>{{"Mail set aside: 00000001.TXT", 1}}));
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

// A source whose archive name another program took while the batch was imported (here just
// before the batch's flush) goes under the next free number, its companion with it; the file
// that took the name is left alone.
TEST(TossIncoming, ArchiveNameTakenDuringTheBatch) {
  ScanWorld w;
  w.Inbox("00000007.TXT", SimpleMail("seven"));
  w.Inbox("00000007.WRK", "envelope");
  struct TakeArchiveName : FaultPlan {
    explicit TakeArchiveName(ScanWorld& world) : w(world) {}
    int Before(std::string_view operation, std::string_view) override {
      if (operation == "flush" && !w.t.dir.Exists("archive/00000001.txt")) {
        w.t.dir.Write("archive/00000001.txt", "other");
      }
      return 0;
    }
    ScanWorld& w;
  } plan(w);
  w.t.fs.SetFaultPlan(&plan);
  TossIncoming(w.t.p);
  w.t.fs.SetFaultPlan(nullptr);
  EXPECT_EQ(w.Names("archive"),
            (std::vector<std::string>{"00000001.txt", "00000002.txt", "00000002.wrk"}));
  EXPECT_EQ(w.t.dir.Read("archive/00000001.txt"), "other");
  EXPECT_EQ(w.t.dir.Read("archive/00000002.txt"), SimpleMail("seven"));
  EXPECT_TRUE(w.Names("nmail/in").empty());
  EXPECT_NE(w.t.console.teletype().find("Convert 00000007.TXT to 1.MSG... OK\r\n"),
            std::string::npos);
}

// A scan killed while the flush of one batch ran and the next batch was being imported leaves
// both journals: the earlier batch's mail (its message whole) is archived and not imported
// again, the later one's (no message yet) is imported now, and both journals go.
TEST(TossIncoming, FinishesBothJournalsOfAKilledScan) {
  ScanWorld w;
  w.t.dir.Write("work/TOSS.JN2",
                "nmail\\in\\00000001.TXT\r\nnetmail\\1.msg\r\narchive\\00000001.txt\r\n"
                "nmail\\in\\00000001.wrk\r\narchive\\00000001.wrk\r\n");
  w.t.dir.Write("work/TOSS.JNL",
                "nmail\\in\\00000002.TXT\r\nnetmail\\2.msg\r\narchive\\00000002.txt\r\n"
                "nmail\\in\\00000002.wrk\r\narchive\\00000002.wrk\r\n");
  w.t.dir.Write("netmail/1.msg", std::string(190, '\0') + "done\r\n");
  w.Inbox("00000001.TXT", SimpleMail("one"));
  w.Inbox("00000002.TXT", SimpleMail("two"));

  TossIncoming(w.t.p);

  EXPECT_EQ(w.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(w.t.dir.Read("netmail/1.msg").substr(190), "done\r\n") << "imported twice";
  EXPECT_EQ(w.Subject("2.msg"), "two");
  EXPECT_EQ(w.Names("archive"), (std::vector<std::string>{"00000001.txt", "00000002.txt"}));
  EXPECT_TRUE(w.Names("nmail/in").empty());
  EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JN2"));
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

// A batch cut off by a kill at any moment, or by a power loss, and what the next scan makes of
// it: every mail imported exactly once. The journal holds a step for each mail started; a
// message written by hand stands for one the killed run made, and must be kept as it is.
TEST(TossIncoming, FinishesAKilledBatch) {
  auto step = [](int n) {
    const std::string d = "0000000" + std::to_string(n);
    return "nmail\\in\\" + d + ".TXT\r\nnetmail\\" + std::to_string(n) + ".msg\r\narchive\\" + d +
           ".txt\r\nnmail\\in\\" + d + ".wrk\r\narchive\\" + d + ".wrk\r\n";
  };
  auto message = [](const std::string& subject, std::uint16_t attribute) {
    MsgHeader h;
    h.subject = subject + std::string(72, '\0');
    h.attribute = attribute;
    return EncodeMsgHeader(h) + "Body.\r\n * Origin: by hand\r\n";
  };
  const std::string whole = "whole", local = "GoldED's", empty = "empty", cut = "cut";
  const struct {
    const char* what;
    std::string journal;
    std::vector<std::string> messages;  // for 1.msg, 2.msg, ...: whole, local, empty or cut
    int archived;                       // sources already in ARCHIVE, from the first
    std::vector<std::string> kept;      // messages that must stay as they were
    bool unreadable = false;            // the first scan after cannot read the journal
  } cases[] = {
      {"killed after the second step was journalled, before its message",
       step(1) + step(2),
       {whole},
       0,
       {"1.msg"}},
      {"killed after the second message", step(1) + step(2), {whole, whole}, 0, {"1.msg", "2.msg"}},
      {"killed after the second message, the first scan after cannot read the journal",
       step(1) + step(2),
       {whole, whole},
       0,
       {"1.msg", "2.msg"},
       true},
      {"killed while the third step was journalled",
       step(1) + step(2) + step(3).substr(0, 40),
       {whole, whole},
       0,
       {"1.msg", "2.msg"}},
      {"killed in the middle of the third step's last line",
       step(1) + step(2) + step(3).substr(0, step(3).size() - 3),
       {whole, whole},
       0,
       {"1.msg", "2.msg"}},
      {"killed while the end of the batch archived",
       step(1) + step(2) + step(3),
       {whole, whole, whole},
       1,
       {"1.msg", "2.msg", "3.msg"}},
      {"a power loss: the second message empty, the third cut, the journal's end zeros",
       step(1) + step(2) + step(3) + std::string(30, '\0'),
       {whole, empty, cut},
       0,
       {"1.msg"}},
      {"GoldED saved a message under the number of the mail in hand",
       step(1) + step(2),
       {whole, local},
       0,
       {"1.msg", "2.msg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanWorld w;
    w.t.dir.Write("work/TOSS.JNL", c.journal);
    std::map<std::string, std::string> before;
    std::map<std::string, int> expected{{"one", 1}, {"two", 1}, {"three", 1}};
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      const std::string name = std::to_string(i + 1) + ".msg";
      std::string bytes = message(kSubjects[i], kImportedAttributes);
      if (c.messages[i] == local) {
        bytes = message("my own", kAttrLocal);
        expected["my own"] = 1;
      }
      if (c.messages[i] == empty) bytes.clear();
      if (c.messages[i] == cut) bytes.resize(kMsgHeaderSize + 3);
      w.t.dir.Write("netmail/" + name, bytes);
      before[name] = bytes;
    }
    for (int n = 1; n <= 3; ++n) {
      const std::string d = "0000000" + std::to_string(n);
      w.t.dir.Write((n <= c.archived ? "archive/" + d + ".txt" : "nmail/in/" + d + ".TXT"),
                    SimpleMail(kSubjects[n - 1]));
      w.Inbox(d + ".wrk", "envelope");
    }

    if (c.unreadable) {
      FailOn plan("read", "TOSS.JNL", 1);
      w.t.fs.SetFaultPlan(&plan);
      TossIncoming(w.t.p);
      w.t.fs.SetFaultPlan(nullptr);
      EXPECT_EQ(w.t.console.teletype(), "Failed\r\n");
      EXPECT_EQ(w.t.dir.Read("work/TOSS.JNL"), c.journal) << "the journal must wait";
    }
    TossIncoming(w.t.p);

    EXPECT_EQ(SubjectCounts(w), expected);
    for (const std::string& name : c.kept) {
      EXPECT_EQ(w.t.dir.Read("netmail/" + name), before[name]) << name << " was replaced";
    }
    EXPECT_EQ(w.Names("archive"),
              (std::vector<std::string>{"00000001.txt", "00000001.wrk", "00000002.txt",
                                        "00000002.wrk", "00000003.txt", "00000003.wrk"}));
    EXPECT_TRUE(w.Names("nmail/in").empty());
    EXPECT_FALSE(w.t.dir.Exists("work/TOSS.JNL"));
  }
}

}  // namespace
}  // namespace postrix
