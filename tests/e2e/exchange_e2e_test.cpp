// The real postrix binary running mail exchanges in a demo program folder whose connection
// batch file is a stub of the test's own: exit statuses, the lock, the terminal handed to the
// batch file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

const std::string kExitScreen =
    "           [VELMORA] v.2.72\n"
    "Support: postrix@gate.fidonet.example 2:5020/4441\n";

class ExchangeE2E : public ::testing::Test {
 protected:
  // A demo program folder whose _local.bat is `batch` (make-demo keeps files that exist).
  void MakeFolder(const std::string& batch) {
    folder_.Write("nmail/_local.bat", batch);
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  ProcessResult Postrix(const std::string& word) const {
    return RunProcess({kBin + "/postrix", word}, 60s, "", {}, folder_.path());
  }
  std::string Log() const { return folder_.Read("postrix.log"); }

  testkit::TempDir folder_;
};

// Without a terminal the batch file runs in the client's folder; a run with nothing sent or
// received and no failure prints nothing at all (cron mails nothing), and spends no second
// waiting for a reader; with VERBOSE it prints its progress and the exit screen.
TEST_F(ExchangeE2E, WithoutATerminalTheBatchFileRunsInTheClientFolder) {
  MakeFolder("pwd > ran.txt\n");
  const auto start = std::chrono::steady_clock::now();
  ProcessResult r = Postrix("AUTO");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // The 3-2-1-0 countdown and the pause after the import took 6 s before.
  EXPECT_LT(took, std::chrono::seconds(3));
  ASSERT_TRUE(folder_.Exists("nmail/ran.txt"));
  EXPECT_EQ(folder_.Read("nmail/ran.txt"),
            std::filesystem::canonical(folder_.Host("nmail")).string() + "\n");
  EXPECT_NE(Log().find("Running NetMail DOS... OK (1)\r\n"), std::string::npos) << Log();

  for (const char* word : {"AUTO VERBOSE", "-v AUTO"}) {
    r = RunProcess({kBin + "/postrix", word}, 60s, "", {}, folder_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Connection to ISP after 0 sec\n"), std::string::npos) << r.out;
    ASSERT_GE(r.out.size(), kExitScreen.size()) << word;
    EXPECT_EQ(r.out.substr(r.out.size() - kExitScreen.size()), kExitScreen) << r.out;
  }
}

// A batch file that hangs is stopped at the client's time limit and that run counts as failed:
// the exchange goes on (here the second run gets through) instead of holding its lock for ever.
TEST_F(ExchangeE2E, BatchFileThatHangsIsStoppedAtItsTimeLimit) {
  MakeFolder("if [ ! -e slept ]; then : >slept; exec sleep 60; fi\n");
  const auto start = std::chrono::steady_clock::now();
  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "",
                               {{"POSTRIX_CLIENT_LIMIT", "1"}}, folder_.path());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NetMail DOS failed: the e-mail client ran longer than 1 seconds and was stopped\n");
  EXPECT_NE(Log().find("Running NetMail DOS... OK (2)\r\n"
                       "NetMail DOS run 1 failed: the e-mail client ran longer than 1 seconds and "
                       "was stopped\r\n"),
            std::string::npos)
      << Log();
}

// Regression: an unattended run that could not do its work used to end with status 0.
TEST_F(ExchangeE2E, RefusedExchangeEndsWithItsStatusAndALineOnStandardError) {
  MakeFolder("");
  std::filesystem::remove(folder_.Host("work/mime64.exe"));
  ProcessResult r = Postrix("auto");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "POSTRIX: Can't find the file: mime64.exe\n"
            "POSTRIX: mail exchange not run: a folder, file or setting it needs is missing (exit "
            "status 3)\n");
  EXPECT_EQ(r.out, "") << "the failure is said on standard error, without the banner";
  EXPECT_FALSE(folder_.Exists("postrix.log"));
}

TEST_F(ExchangeE2E, SecondExchangeInTheSameFolderRefuses) {
  MakeFolder("");
  // Another POSTRIX holds the lock.
  int fd = ::open(folder_.Host("work/exchange.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = Postrix("CHECK");
  ::close(fd);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err,
            "POSTRIX: mail exchange not run: another one is running in this program folder (exit "
            "status 4)\n")
      << "said once";
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(folder_.Exists("postrix.log"));

  r = Postrix("CHECK");  // the lock is free again
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(ExchangeE2E, UnderATerminalTheBatchFileGetsIt) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeFolder(
      "printf 'client: press Enter '\n"
      "read -r answer\n"
      "echo \"client read a line\" > answered.txt\n");
  TmuxOptions o;
  o.command = {kBin + "/postrix", "AUTO"};
  o.cwd = folder_.path();
  TmuxSession tmux(o);
  ASSERT_TRUE(tmux.WaitForText("Connection to ISP after"));
  ASSERT_TRUE(tmux.WaitForText("client: press Enter", 20s));
  EXPECT_FALSE(tmux.Capture().alternate_screen) << "the batch file has the main screen";
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForExit(20s)) << tmux.Capture().Dump();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  EXPECT_TRUE(folder_.Exists("nmail/answered.txt")) << "the batch file read the terminal";
  // The exit screen is left on the main screen (tmux scrolls it up for its own last line).
  EXPECT_TRUE(tmux.Capture().Contains("Support: postrix@gate")) << tmux.Capture().Dump();
  EXPECT_NE(Log().find("Running NetMail DOS... OK (1)\r\n"), std::string::npos) << Log();
}

TEST_F(ExchangeE2E, MenuItemTwoRunsTheExchangeAndComesBackToItemOne) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MakeFolder("echo ran >> runs.txt\n");
  TmuxOptions o;
  o.command = {kBin + "/postrix"};
  o.cwd = folder_.path();
  TmuxSession tmux(o);
  // The list menu shows item k on row 7 + k; the highlight bar is light grey on black.
  auto highlighted = [](int item) {
    return [item](const PaneScreen& s) {
      return s.Contains("POSTRIX: Main menu") && s.At(7 + item, 13).PcAttr() == 0x07;
    };
  };
  ASSERT_TRUE(tmux.WaitFor(highlighted(1)));
  tmux.SendKeys({"Down"});
  ASSERT_TRUE(tmux.WaitFor(highlighted(2)));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Connection to ISP after"));
  ASSERT_TRUE(tmux.WaitFor(highlighted(1), 30s)) << "back in the menu, on item 1";
  EXPECT_EQ(folder_.Read("nmail/runs.txt"), "ran\n");
  EXPECT_NE(Log().find("Running NetMail DOS... OK (1)\r\n"), std::string::npos) << Log();
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
}

}  // namespace
}  // namespace postrix::e2e
