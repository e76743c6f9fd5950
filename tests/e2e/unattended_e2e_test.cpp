// The real postrix binary without a terminal (cron, a pipe): nothing waits for a key.
#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

TEST(Unattended, AutoRunEndsWithTheExitScreenAsText) {
  testkit::TempDir folder;
  // A connection batch file of our own that does nothing (make-demo keeps existing files).
  folder.Write("nmail/_local.bat", "");
  ProcessResult made =
      RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder.path(), kBin}, 60s);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  folder.Write("work/leftover.tmp", "x");

  ProcessResult r = RunProcess({kBin + "/postrix", "auto verbose"}, 30s, "", {}, folder.path());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string exit_screen =
      "           [VELMORA] v.2.72\n"  // Banner from column 7
      "Support: postrix@gate.fidonet.example 2:5020/4441\n";
  ASSERT_GE(r.out.size(), exit_screen.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - exit_screen.size()), exit_screen) << r.out;
  EXPECT_NE(r.out.find("Connection to ISP after 0 sec\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(folder.Exists("work/leftover.tmp")) << "work\\*.tmp removed at exit";
}

// Regression: a run without postrix.cfg used to end with status 0, so cron saw no failure.
TEST(Unattended, MissingConfigurationIsReportedOnStandardError) {
  testkit::TempDir folder;
  ProcessResult r = RunProcess({kBin + "/postrix", "CHECK"}, 30s, "", {}, folder.path());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "POSTRIX: postrix.cfg: not found in " + folder.path() +
                       "; postrix runs in its program folder: make one with \"postrix init "
                       "FOLDER\"\n"
                       "POSTRIX: mail exchange not run: postrix.cfg is missing, unreadable or "
                       "wrong (exit status 2)\n");
}

// A received mail that cannot be imported is set aside and the run goes on with the next; an
// unattended run says so on standard error and ends with status 6, so cron sees it.
TEST(Unattended, AMailSetAsideIsReportedWithStatus6) {
  testkit::TempDir folder;
  ProcessResult made =
      RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder.path(), kBin}, 60s);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const std::string head = "From: Olga Kim <olga@example.org>\r\nSubject: ";
  folder.Write("nmail/in/00000001.txt",
               head + "Big\r\n\r\n" + std::string(1536 * 1024, 'x') + "\r\n");
  folder.Write("nmail/in/00000002.txt", head + "Small\r\n\r\nText.\r\n");

  ProcessResult r = RunProcess({kBin + "/postrix", "CHECK"}, 30s, "", {{"POSTRIX_MAIL_LIMIT", "1"}},
                               folder.path());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 6) << r.err;
  EXPECT_EQ(r.err,
            "POSTRIX: received mail nmail\\in\\00000001.TXT could not be imported: Set aside as "
            "nmail\\failed\\00000001.TXT: larger than 1 MB\n"
            "POSTRIX: mail exchange ran, but a received mail could not be imported and was set "
            "aside in the e-mail client's failed folder (exit status 6)\n");
  EXPECT_TRUE(folder.Exists("nmail/failed/00000001.TXT"));
  EXPECT_FALSE(folder.Exists("nmail/in/00000002.txt")) << "the mail after it was imported";
}

TEST(Unattended, MainMenuNeedsATerminal) {
  testkit::TempDir folder;
  ProcessResult made =
      RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder.path(), kBin}, 60s);
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  ProcessResult r = RunProcess({kBin + "/postrix"}, 30s, "", {}, folder.path());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("the main menu needs a terminal"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace postrix::e2e
