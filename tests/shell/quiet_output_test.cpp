#include "shell/quiet_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/test_program.h"

namespace postrix {
namespace {

// A cron-like run's lines through the filter: what a reader of cron's mail needs stays.
TEST(QuietLines, KeepsWhatHappenedToMailAndEveryFailure) {
  const std::vector<std::pair<std::string, bool>> lines = {
      {"Tossing 1 outcoming p\xA0"
       "cket(s)...",
       false},
      {"Convert 1.MSG to 00000001.TXT... OK", false},
      {"Convert 2.MSG to 00000002.TXT... Failed", true},
      {"Connection to ISP after 0 sec", false},
      {"Session started (local network)", false},
      {"NetMail DOS failed: Not sent 00000001.TXT to <a@b>: cannot connect to 127.0.0.1, port",
       true},
      {"  25: Connection refused; it stays in the outbox", true},  // continues the kept one
      {"Retry (1) at 0 sec", false},
      {"  not a continuation: the line before was not kept", false},
      {"NetMail DOS failed: Not sent 00000001.TXT to <a@b>: cannot connect to 127.0.0.1, port",
       false},
      {"  25: Connection refused; it stays in the outbox", false},  // the same reason again
      {"NetMail DOS failed: Login refused: sending (SMTP): 535 5.7.8", true},
      {"No further attempt: the mail server refused the login (NMSETUP.EXE sets it)", true},
      {"Delivery warning: 00000001.TXT will deleted", true},
      {"Refused for good: 3.MSG (00000003.TXT), see the notice in the inbox", true},
      {"Delivered 57.MSG: can't move it to sent\\11.msg, kept in netmail\\57.MSG", true},
      {"Warning: can't write postrix.log", true},
      {"Sent to Sergey Ivanov: Meeting", true},
      {"No new mail found", false},
      {"Received from Mail Robot: Your order", true},
      {"Set aside as nmail\\failed\\00000003.txt: no header", true},
      {"", false},
      {"           [VELMORA] v.2.72", false},
  };
  QuietLines keep;
  for (const auto& [line, kept] : lines) EXPECT_EQ(keep(line), kept) << line;
}

TEST(QuietLines, OnlyUnattendedRunsWithoutATerminalAndWithoutVerbose) {
  struct Case {
    const char* line;
    bool terminal;
    bool quiet;
  };
  const Case cases[] = {
      {"AUTO", false, true},     {"CHECK DEBUG", false, true}, {"AUTO VERBOSE", false, false},
      {"-V AUTO", false, false}, {"AUTO", true, false},        {"", false, false},
  };
  for (const Case& c : cases) {
    testkit::TestProgram t;
    t.console.SetInteractive(c.terminal);
    t.p.CommandLine = c.line;
    EXPECT_EQ(QuietRun(t.p), c.quiet)
        << c.line << (c.terminal ? " with" : " without") << " a terminal";
  }
}

}  // namespace
}  // namespace postrix
