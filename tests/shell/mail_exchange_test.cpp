#include "shell/mail_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "platform/error.h"
#include "shell/configuration.h"
#include "shell/exchange_lock.h"
#include "shell/exchange_log.h"
#include "shell/export_list_file.h"
#include "shell/main_menu.h"
#include "shell/startup.h"

namespace postrix {
namespace {

using testkit::ExchangeFolder;

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The e-mail client's folder as the batch file leaves it, and what the screen showed then.
struct ClientRun : ExchangeFolder {
  std::vector<std::string> screens;  // the screen's text row by row at each run
  int fail_runs = 0;                 // runs that leave error.tmp (-1: every run)
  int key_at_run = 0;                // a key is pressed during this run
  std::string error_text = "Not sent 00000001.TXT: Connection refused\r\n";  // error.tmp's

  ClientRun() {
    runner.action = [this](const std::string&) {
      int run = static_cast<int>(runner.lines.size());
      screens.push_back(console.Picture(1, 1, 25, 80));
      if (fail_runs < 0 || run <= fail_runs) {
        dir.Write("nmail/error.tmp", error_text);
      } else if (dir.Exists("nmail/error.tmp")) {
        std::filesystem::remove(dir.Host("nmail/error.tmp"));
      }
      if (run == key_at_run) console.PushChar('x');
    };
  }
  // The e-mail client loop alone, on the loaded configuration; the log then holds its line.
  void Loop() {
    LoadConfiguration(p);
    ExchangeLog log(p);
    RunNetMailLoop(p, log);
    log.Close();
  }
};

TEST(NetMailLoop, OneGoodRunAfterTheCountdown) {
  ClientRun t;
  t.Loop();
  ASSERT_EQ(t.runner.lines, std::vector<std::string>{"_local.bat"});
  EXPECT_EQ(t.runner.folders[0], t.dir.Host("nmail")) << "runs in the e-mail client's folder";
  EXPECT_EQ(t.fs.CurrentDir(), t.dir.path()) << "and comes back to the program folder";
  EXPECT_EQ(t.clock.waits(), 4);
  EXPECT_NE(t.console.teletype().find("Connection to ISP after 3 sec  2 sec  1 sec  0 sec \r\n"
                                      "\r\n"),
            std::string::npos)
      << t.console.teletype();
  // Rewritten in place: the row shows the last second only, light cyan on blue.
  ASSERT_EQ(t.screens.size(), 1u);
  std::string screen = t.screens[0];
  EXPECT_NE(screen.find(Trimmed("Connection to ISP after 0 sec ") + " "), std::string::npos)
      << screen;
  EXPECT_EQ(t.Log(), "Running NetMail DOS... OK (1)\r\n");
}

TEST(NetMailLoop, RetriesWithACountdownAndComesBackAfterAGoodRun) {
  ClientRun t;
  t.fail_runs = 2;
  t.Loop();
  EXPECT_EQ(t.runner.lines.size(), 3u);
  EXPECT_EQ(t.clock.waits(), 4 + 2 * 10);
  EXPECT_EQ(t.Log(),
            "Running NetMail DOS... OK (3)\r\n"
            "NetMail DOS runs 1-2 failed: Not sent 00000001.TXT: Connection refused\r\n");
  const std::string& tt = t.console.teletype();
  EXPECT_NE(tt.find("\r\nNetMail DOS failed: Not sent 00000001.TXT: Connection refused\r\n"
                    "Retry (1) at 9 sec "),
            std::string::npos)
      << "the reason, then the countdown: " << tt;
  EXPECT_NE(tt.find("Retry (1) at 9 sec "), std::string::npos) << tt;
  EXPECT_NE(tt.find("Retry (2) at 0 sec \r\n\r\n"), std::string::npos) << tt;
  // At the third run the screen shows the second retry line in its last state, at column 1.
  ASSERT_EQ(t.screens.size(), 3u);
  EXPECT_NE(t.screens[2].find("\nRetry (2) at 0 sec  "), std::string::npos) << t.screens[2];
}

TEST(NetMailLoop, GivesUpAfterNinetyNineRuns) {
  ClientRun t;
  t.fail_runs = -1;
  t.Loop();
  EXPECT_EQ(t.runner.lines.size(), 99u);
  EXPECT_EQ(t.clock.waits(), 4 + 99 * 10);
  EXPECT_EQ(t.Log(),
            "Running NetMail DOS... Failed (100)\r\n"
            "NetMail DOS runs 1-99 failed: Not sent 00000001.TXT: Connection refused\r\n");
}

TEST(NetMailLoop, KeyInACountdownEndsTheLoop) {
  struct Case {
    const char* what;
    int key_at_run;  // 0: the key is waiting before the first countdown
    std::size_t runs;
    const char* log;
  };
  const Case cases[] = {
      {"key in the first countdown: no run at all", 0, 0, "Running NetMail DOS... Failed (0)\r\n"},
      {"key during the second run: the retry countdown ends", 2, 2,
       "Running NetMail DOS... Failed (2)\r\n"
       "NetMail DOS runs 1-2 failed: Not sent 00000001.TXT: Connection refused\r\n"},
  };
  for (const Case& c : cases) {
    ClientRun t;
    t.fail_runs = -1;
    t.key_at_run = c.key_at_run;
    if (c.key_at_run == 0) t.console.PushChar('x');
    t.Loop();
    EXPECT_EQ(t.runner.lines.size(), c.runs) << c.what;
    EXPECT_EQ(t.Log(), c.log) << c.what;
  }
}

// What error.tmp says decides whether another run can help: a refused login or a client that
// is not set up ends the runs at once, with the reason on the screen and in the log.
TEST(NetMailLoop, ReasonOfAFailedRunDecidesTheRetries) {
  struct Case {
    const char* what;
    std::string error_tmp;
    std::size_t runs;
    SessionFailure::Kind stopped_by;
    const char* screen;  // the lines after the run
    const char* log;
  };
  const Case cases[] = {
      {"a refused login",
       "Not sent 00000001.TXT to <a@b>: authentication failed\r\n"
       "Login refused: sending (SMTP): 535 5.7.8 Authentication credentials invalid\r\n",
       1, SessionFailure::Kind::kLoginRefused,
       "NetMail DOS failed: Login refused: sending (SMTP): 535 5.7.8 Authentication\r\n"
       "  credentials invalid\r\n"
       "No further attempt: the mail server refused the login (NMSETUP.EXE sets it)\r\n\r\n\r\n",
       "Running NetMail DOS... Failed (1)\r\n"
       "NetMail DOS run 1 failed: Login refused: sending (SMTP): 535 5.7.8 Authentication "
       "credentials invalid\r\n"},
      {"no settings", "Not set up: nm.cfg is missing; run NMSETUP.EXE (main menu item 8)\n", 1,
       SessionFailure::Kind::kNotSetUp,
       "NetMail DOS failed: Not set up: nm.cfg is missing; run NMSETUP.EXE (main menu\r\n"
       "  item 8)\r\n"
       "No further attempt: the e-mail client is not set up (run NMSETUP.EXE)\r\n\r\n\r\n",
       "Running NetMail DOS... Failed (1)\r\n"
       "NetMail DOS run 1 failed: Not set up: nm.cfg is missing; run NMSETUP.EXE (main menu item "
       "8)\r\n"},
      {"an empty error.tmp is worth another run", "", 2, SessionFailure::Kind::kRetry,
       "NetMail DOS failed: the e-mail client gave no reason\r\nRetry (1) at",
       "Running NetMail DOS... OK (2)\r\n"
       "NetMail DOS run 1 failed: the e-mail client gave no reason\r\n"},
  };
  for (const Case& c : cases) {
    ClientRun t;
    t.fail_runs = 1;
    t.error_text = c.error_tmp;
    LoadConfiguration(t.p);
    ExchangeLog log(t.p);
    NetMailResult r = RunNetMailLoop(t.p, log);
    log.Close();
    EXPECT_EQ(t.runner.lines.size(), c.runs) << c.what;
    EXPECT_EQ(r.stopped_by, c.stopped_by) << c.what;
    EXPECT_EQ(t.clock.waits(), 4 + 10 * (static_cast<int>(c.runs) - 1)) << c.what;
    EXPECT_NE(t.console.teletype().find("sec \r\n\r\n\r\n" + std::string(c.screen)),
              std::string::npos)
        << c.what << ": " << t.console.teletype();
    EXPECT_EQ(t.Log(), c.log) << c.what;
  }
}

// Without a terminal nobody reads the countdown before the first run and no key can end it:
// it does not wait. The waits between failed runs keep their seconds: they wait for the network.
TEST(NetMailLoop, WithoutATerminalOnlyTheRetriesWait) {
  struct Case {
    bool terminal;
    int fail_runs;
    int waits;
  };
  const Case cases[] = {{true, 0, 4}, {false, 0, 0}, {true, 2, 4 + 20}, {false, 2, 20}};
  for (const Case& c : cases) {
    ClientRun t;
    t.console.SetInteractive(c.terminal);
    t.fail_runs = c.fail_runs;
    t.Loop();
    EXPECT_EQ(t.clock.waits(), c.waits) << "terminal " << c.terminal << ", " << c.fail_runs;
    EXPECT_NE(t.console.teletype().find("Connection to ISP after 3 sec  2 sec  1 sec  0 sec "),
              std::string::npos)
        << "the same lines";
  }
}

// A CHECK without a terminal and with nothing to do spends no second waiting; with a terminal
// the incoming scan's pause for the reader stays.
TEST(MailExchange, NoIdleSecondsWithoutATerminal) {
  for (bool terminal : {true, false}) {
    ClientRun t;
    t.console.SetInteractive(terminal);
    t.p.CommandLine = "CHECK";
    EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
    EXPECT_EQ(t.clock.waits(), terminal ? 2 : 0) << terminal;
  }
}

TEST(NetMailLoop, KeysTypedAheadAreDiscarded) {
  ClientRun t;
  t.console.TypeAhead(Key{'x', 0, false});
  t.Loop();
  EXPECT_EQ(t.Log(), "Running NetMail DOS... OK (1)\r\n");
}

TEST(MailExchange, CheckModeNeverRunsTheClient) {
  for (const char* line : {"CHECK", "AUTO CHECK", "CHECK DEBUG"}) {
    ClientRun t;
    t.p.CommandLine = line;
    EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
    EXPECT_TRUE(t.runner.lines.empty()) << line;
    EXPECT_EQ(t.Log().find("Running NetMail DOS"), std::string::npos) << line;
  }
}

TEST(MailExchange, ScreenIsRestoredAfterTheExchange) {
  ClientRun t;
  t.console.SetColors(7, 0);
  t.console.ClearScreen();
  t.console.SetCursor(5, 10);
  t.console.Write("main menu");
  std::string before = t.console.Picture(1, 1, 25, 80);
  RunMailExchange(t.p);
  EXPECT_EQ(t.console.Picture(1, 1, 25, 80), before);
  // While it ran, the screen was cleared in light cyan on blue.
  ASSERT_EQ(t.screens.size(), 1u);
  EXPECT_EQ(t.screens[0].find("main menu"), std::string::npos);
}

// Each refusal: the exchange stops before it changes anything; without a terminal the box's
// text is the notice an unattended run leaves on standard error.
TEST(MailExchange, Refusals) {
  struct Case {
    const char* what;
    std::function<void(ExchangeFolder&)> spoil;
    const char* notice;  // the last notice; nullptr: none, only a beep
  };
  auto remove = [](const char* rel) {
    return [rel](ExchangeFolder& t) { std::filesystem::remove_all(t.dir.Host(rel)); };
  };
  const Case cases[] = {
      {"missing e-mail client folder", remove("nmail"), "Can't find the dir: nmail\\"},
      {"missing archive", remove("archive"), "Can't find the dir: archive\\"},
      {"missing outbox", remove("nmail/out"), "Can't find the dir: nmail\\out\\"},
      {"missing files folder", remove("files"), "Can't find the dir: files\\"},
      {"missing dummy.cfg", remove("nmail/dummy.cfg"), "Can't find the file: dummy.cfg"},
      {"missing tool", remove("work/ravno.com"), "Can't find the file: ravno.com"},
      {"missing batch file", remove("nmail/_local.bat"), "Can't find the file: _local.bat"},
      {"no CONNECTION line: the box names no file",
       [](ExchangeFolder& t) {
         t.dir.Write("postrix.cfg",
                     "GEDPATH golded\r\nGEDCONFIG golded.cfg\r\nDOSMAIL nmail\r\n"
                     "ARCHIVE archive\r\nFILES files\r\nNETMAIL netmail\r\n"
                     "SENT sent\r\nLOGFILE postrix.log\r\n");
       },
       "Can't find the file: "},
      {"empty USERNAME before empty ADDRESS",
       [](ExchangeFolder& t) { t.dir.Write("golded/golded.cfg", ""); },
       "Check GoldED config: USERNAME"},
      {"empty ADDRESS",
       [](ExchangeFolder& t) { t.dir.Write("golded/golded.cfg", "USERNAME Ivan\r\n"); },
       "Check GoldED config: ADDRESS"},
  };
  for (const Case& c : cases) {
    ClientRun t;
    t.console.SetInteractive(false);
    c.spoil(t);
    EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRefused) << c.what;
    ASSERT_FALSE(t.console.notices().empty()) << c.what;
    EXPECT_EQ(t.console.notices().back(), c.notice) << c.what;
    EXPECT_TRUE(t.runner.lines.empty()) << c.what;
    EXPECT_FALSE(t.dir.Exists("postrix.log")) << c.what;
  }
}

TEST(MailExchange, BoxesOfAMissingGoldEdSetting) {
  ClientRun t;
  t.dir.Write("golded/golded.cfg", "ADDRESS 2:5020/4441.12\r\n");
  t.console.PushChar('\r');
  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRefused);
  // The search note for the GoldED configuration, under the error box.
  EXPECT_NE(t.console.Picture(6, 1, 11, 80).find("\"golded.cfg\""), std::string::npos)
      << t.console.Dump();
  EXPECT_EQ(Trimmed(t.console.Text(12, 31, 50)), "Check GoldED config");
  EXPECT_EQ(Trimmed(t.console.Text(13, 37, 50)), "USERNAME");
}

TEST(MailExchange, WindowsGuard) {
  struct Case {
    bool marker;
    std::vector<std::string> env;
    bool refused;
  };
  const Case cases[] = {
      {true, {"PATH=C:\\DOS", "WinDir=C:\\WINDOWS"}, true},
      {true, {"windir=C:\\WINDOWS"}, true},
      {true, {"PATH=C:\\WIN95\\COMMAND"}, true},  // a value is enough
      {true, {"OS=WINNT"}, true},
      {true, {"WINBOOTDIR=C:\\W"}, true},
      {true, {"PATH=C:\\DOS", "", "WINDIR=C:\\WINDOWS"}, false},  // the list ends at the empty one
      {true, {"PATH=C:\\DOS"}, false},
      {false, {"WINDIR=C:\\WINDOWS"}, false},  // without the marker nothing is examined
  };
  for (const Case& c : cases) {
    ClientRun t;
    Environment env(c.env);
    Program p(t.console, t.fs, t.runner, t.clock, env);
    if (c.marker) t.dir.Write("work/windows.txt", "");
    ExchangeOutcome r = RunMailExchange(p);
    std::string what = c.env.back() + (c.marker ? " with marker" : " without marker");
    EXPECT_EQ(r == ExchangeOutcome::kRefused, c.refused) << what;
    EXPECT_EQ(t.console.beeps(), c.refused ? 1 : 0) << what;
    EXPECT_EQ(t.runner.lines.empty(), c.refused) << what;
  }
}

TEST(MailExchange, OneExchangeAtATime) {
  ClientRun t;
  t.console.SetInteractive(false);
  std::vector<ExchangeLock::State> seen;
  t.runner.action = [&](const std::string&) {
    // Another POSTRIX started in the program folder while the batch file runs.
    FileSystem fs(t.dir.path());
    Program other(t.console, fs, t.runner, t.clock, t.env);
    ExchangeLock second(other);
    seen.push_back(second.state());
  };
  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
  EXPECT_EQ(seen, std::vector<ExchangeLock::State>{ExchangeLock::State::kBusy})
      << "held while the e-mail client runs";

  ExchangeLock other(t.p);  // another POSTRIX in the same folder
  ASSERT_EQ(other.state(), ExchangeLock::State::kHeld) << "released after the exchange";
  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kBusy);
  EXPECT_EQ(t.runner.lines.size(), 1u);
  EXPECT_TRUE(t.console.notices().empty()) << "the exit status's line says it, once";
  EXPECT_EQ(t.console.Text(12, 30, 50), "Mail exchange running");
}

TEST(MailExchange, InterruptedDeliveryCheckIsFinishedFirst) {
  ClientRun t;
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal | kAttrPrivate));
  t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrLocal));
  t.dir.Write("nmail/out/00000002.txt", "not sent");
  t.dir.Write("nmail/out/00000002.wrk", "");
  t.p.settings.WorkFolder = "work\\";
  // The exchange that was killed had exported both; the client sent the first one.
  SaveExportList(t.p, {{"netmail\\57.MSG", "sent\\11.msg", "nmail\\out\\00000001.*"},
                       {"netmail\\58.MSG", "sent\\12.msg", "nmail\\out\\00000002.*"}});
  // The saved export list as the client's run finds it (58.msg is exported again first).
  std::vector<std::string> list_seen;
  t.runner.action = [&](const std::string& line) {
    if (line == "_local.bat") list_seen.push_back(t.dir.Read("work/export.lst"));
  };

  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
  ASSERT_TRUE(t.dir.Exists("sent/11.msg"));
  EXPECT_EQ(ExchangeFolder::AttributeOf(t.dir.Read("sent/11.msg")), kAttrPrivate);
  EXPECT_FALSE(t.dir.Exists("netmail/57.msg"));
  EXPECT_TRUE(t.dir.Exists("netmail/58.msg")) << "not sent: stays to be exported again";
  EXPECT_FALSE(t.dir.Exists("nmail/out/00000002.txt"));
  ASSERT_EQ(list_seen.size(), 1u);
  EXPECT_EQ(list_seen[0].find("57.MSG"), std::string::npos) << "finished before the client ran";
  EXPECT_NE(list_seen[0].find("58.MSG"), std::string::npos) << list_seen[0];
  EXPECT_FALSE(t.dir.Exists("work/export.lst"));
  const std::string log = t.Log();
  EXPECT_EQ(log.rfind("Delivery check of the interrupted exchange...\r\n"
                      "Delivery warning: 00000002.TXT will deleted\r\n",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("Running NetMail DOS... OK (1)\r\n"), std::string::npos) << log;
}

// Regression: killed during its outgoing scan, an exchange left mail files in the outbox that
// no list named; their messages, still marked, were exported again and both copies went out.
TEST(MailExchange, ExportInterruptedDuringTheScanIsTakenOutFirst) {
  ClientRun t;
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal));
  t.dir.Write("nmail/out/00000005.txt", "kept from an earlier exchange");
  // The killed scan had exported 57.msg and was writing its next mail.
  for (const char* f :
       {"nmail/out/00000006.txt", "nmail/out/00000006.wrk", "nmail/out/00000007.tx$"}) {
    t.dir.Write(f, "interrupted export");
  }
  t.p.settings.WorkFolder = "work\\";
  t.p.settings.DOSMAIL = "nmail\\";
  t.p.settings.MailOutbox = "out\\";
  SaveOutboxBeforeScan(t.p, {"00000005.TXT"});
  std::vector<std::string> outbox_seen;
  t.runner.action = [&](const std::string& line) {
    if (line != "_local.bat") return;
    // The client sends the whole outbox.
    for (const auto& e : std::filesystem::directory_iterator(t.dir.Host("nmail/out"))) {
      outbox_seen.push_back(e.path().filename().string());
      std::filesystem::remove(e.path());
    }
    std::sort(outbox_seen.begin(), outbox_seen.end());
  };

  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
  EXPECT_EQ(outbox_seen, (std::vector<std::string>{"00000005.txt", "00000006.txt", "00000006.wrk"}))
      << "the earlier file and one export of 57.msg";
  EXPECT_EQ(t.Log().rfind("Export of the interrupted exchange undone: 3 file(s) removed from the "
                          "outbox\r\n",
                          0),
            0u)
      << t.Log();
  EXPECT_TRUE(t.dir.Exists("sent/1.msg")) << "sent once, filed";
  EXPECT_FALSE(t.dir.Exists("work/export.lst"));
}

// The judgement of the delivery check is on disk before it deletes the mail files of a message
// not sent, so that a check run again after an interruption never files that message.
TEST(MailExchange, JudgedListIsSavedBeforeMailFilesAreDeleted) {
  struct ListAtOutboxDelete : FaultPlan {
    const testkit::TempDir* dir = nullptr;
    std::vector<std::string> lists;
    int Before(std::string_view operation, std::string_view host_path) override {
      if (operation == "delete" &&
          host_path.find("/nmail/out/00000001.") != std::string_view::npos) {
        lists.push_back(dir->Read("work/export.lst"));
      }
      return 0;
    }
  } plan;
  ClientRun t;
  plan.dir = &t.dir;
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal));
  t.fs.SetFaultPlan(&plan);
  t.p.CommandLine = "CHECK";
  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRan);
  t.fs.SetFaultPlan(nullptr);
  ASSERT_EQ(plan.lists.size(), 2u) << "the mail and its envelope";
  for (const std::string& list : plan.lists) {
    // The row without its sent path (not sent), then the message's fingerprint.
    const std::string row =
        "POSTRIX export list 2\r\nnetmail\\57.MSG\r\n\r\nnmail\\out\\00000001.*\r\n";
    EXPECT_EQ(list.substr(0, row.size()), row);
    EXPECT_EQ(list.size(), row.size() + 16 + 2) << list;
  }
}

TEST(MailExchange, DebugAloneOpensTheMenuAndItemTwoRunsTheExchange) {
  ClientRun t;
  t.console.PushScan(80);    // Down to item 2
  t.console.PushChar('\r');  // the exchange; the Esc still waiting ends its countdown
  t.console.PushChar('\x1b');
  try {
    RunPostrix(t.p, "debug");
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_NE(t.Log().find("Running NetMail DOS... Failed (0)\r\n"), std::string::npos) << t.Log();
}

TEST(UnattendedRun, ExitStatus) {
  struct Case {
    const char* what;
    std::function<void(ExchangeFolder&)> setup;
    int status;
  };
  const Case cases[] = {
      {"the exchange ran", [](ExchangeFolder&) {}, kExitOk},
      {"the client failed 99 times: the exchange still ran",
       [](ExchangeFolder& t) {
         t.runner.action = [&t](const std::string&) { t.dir.Write("nmail/error.tmp", ""); };
       },
       kExitOk},
      {"no postrix.cfg",
       [](ExchangeFolder& t) { std::filesystem::remove(t.dir.Host("postrix.cfg")); },
       kExitNoConfiguration},
      {"a refused check",
       [](ExchangeFolder& t) { std::filesystem::remove(t.dir.Host("work/mime64.exe")); },
       kExitRefused},
      {"the mail server refused the login",
       [](ExchangeFolder& t) {
         t.runner.action = [&t](const std::string&) {
           t.dir.Write("nmail/error.tmp", "Login refused: fetching (POP3): -ERR [AUTH]\r\n");
         };
       },
       kExitLoginRefused},
      {"the e-mail client is not set up",
       [](ExchangeFolder& t) {
         t.runner.action = [&t](const std::string&) {
           t.dir.Write("nmail/error.tmp", "Not set up: mpop is not installed\r\n");
         };
       },
       kExitClientNotSetUp},
  };
  for (const Case& c : cases) {
    ExchangeFolder t;
    t.console.SetInteractive(false);
    c.setup(t);
    try {
      RunPostrix(t.p, "AUTO");
      FAIL() << c.what;
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.status, c.status) << c.what;
    }
    EXPECT_EQ(t.console.Text(1, 7, 28), t.p.Banner) << c.what << ": ends on the exit screen";
  }

  ExchangeFolder t;
  ExchangeLock running(t.p);
  t.console.SetInteractive(false);
  try {
    RunPostrix(t.p, "check");
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, kExitBusy);
  }
}

}  // namespace
}  // namespace postrix
