// The real postrix binary and its configuration: the informational options, the gateway's
// settings, and a postrix.cfg with wrong lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

// --help and --version need neither a program folder nor a terminal, and touch no terminal.
TEST(CommandLine, HelpAndVersionPrintAndEndWithoutATerminal) {
  testkit::TempDir empty;
  const struct {
    const char* option;
    const char* begins;
    int status;
  } cases[] = {
      {"--help", "Usage: postrix [AUTO | CHECK] [DEBUG] [VERBOSE]\n", 0},
      {"-h", "Usage: postrix", 0},
      {"--version", "postrix 2.72\n", 0},
      {"--verbose", "", 2},  // no such option: a usage error, not the menu
  };
  for (const auto& c : cases) {
    ProcessResult r = RunProcess({kBin + "/postrix", c.option}, 10s, "", {}, empty.path());
    EXPECT_EQ(r.exit_code, c.status) << c.option << r.err;
    EXPECT_TRUE(r.out.starts_with(c.begins)) << c.option << ": " << r.out;
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << c.option;
    } else {
      EXPECT_NE(r.err.find("postrix --help"), std::string::npos) << r.err;
    }
  }
}

// Regression: "postrix --help" in a terminal opened the main menu.
TEST(CommandLine, HelpInATerminalPrintsAndEnds) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir empty;
  TmuxOptions options;
  options.command = {kBin + "/postrix", "--help"};
  options.cwd = empty.path();
  TmuxSession tmux(options);
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
  PaneScreen s = tmux.Capture();
  // The text on the main screen, not a menu on the alternate one.
  EXPECT_TRUE(s.Contains("       postrix --help | --version")) << s.Dump();
  for (int row = 1; row <= 24; ++row) EXPECT_LT(s.Row(row).size(), 80u) << "no line wraps";
  EXPECT_TRUE(s.Contains("Exit status: 0 done")) << s.Dump();
}

class ConfiguredFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("nmail/_local.bat", "");  // a connection script that does nothing
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  void AddToConfig(const std::string& lines) {
    folder_.Write("postrix.cfg", folder_.Read("postrix.cfg") + lines);
  }
  testkit::TempDir folder_;
};

std::uint16_t Word(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

TEST_F(ConfiguredFolder, GateAddressAndContactChangeImportedMailAndTheExitScreen) {
  AddToConfig("GATEADDRESS 2:5030/100\r\nCONTACT Gate of Olga Kim, 2:5030/100\r\n");
  folder_.Write("nmail/in/00000001.txt",
                "From: Boris <boris@example.net>\r\nTo: ivan.petrov@example.org\r\n"
                "Subject: Hello\r\nDate: Tue, 22 Dec 2026 14:00:00 +0300\r\n\r\nHi Ivan!\r\n");
  ProcessResult r =
      RunProcess({kBin + "/postrix", "CHECK", "VERBOSE"}, 30s, "", {}, folder_.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("           [VELMORA] v.2.72\nGate of Olga Kim, 2:5030/100\n"))
      << r.out;

  std::string msg;
  for (const auto& e : std::filesystem::directory_iterator(folder_.Host("netmail"))) {
    msg = folder_.Read("netmail/" + e.path().filename().string());
  }
  ASSERT_GE(msg.size(), 190u) << "the mail was imported";
  EXPECT_EQ(Word(msg, 172), 5030) << "origin net";
  EXPECT_EQ(Word(msg, 168), 100) << "origin node";
}

// Regression: "CONECTION local" was ignored and "CONNECTION lokal" ran the dial-up script.
TEST_F(ConfiguredFolder, WrongLinesEndAnUnattendedRunWithStatusTwo) {
  AddToConfig("CONECTION local\nCONNECTION lokal\n");
  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 30s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "POSTRIX: postrix.cfg:12: unknown keyword \"CONECTION\"; did you mean CONNECTION?\n"
            "POSTRIX: postrix.cfg:13: CONNECTION \"lokal\": expected local (the network script "
            "_local.bat) or modem (the dial-up script _modem.bat)\n"
            "POSTRIX: mail exchange not run: postrix.cfg is missing, unreadable or wrong (exit "
            "status 2)\n");
  EXPECT_FALSE(folder_.Exists("postrix.log")) << "no exchange began";
}

}  // namespace
}  // namespace postrix::e2e
