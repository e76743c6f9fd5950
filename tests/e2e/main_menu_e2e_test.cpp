// The real postrix binary in a real terminal: the main menu in a demo program folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/test_program.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

class MainMenuE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  TmuxOptions Options() const {
    TmuxOptions o;
    o.command = {"/bin/sh"};
    o.cwd = folder_.path();
    return o;
  }
  // The list menu shows item k on row 7 + k; the highlight bar is light grey on black.
  static bool Highlighted(const PaneScreen& s, int item) {
    return s.At(7 + item, 13).PcAttr() == 0x07;
  }

  testkit::TempDir folder_;
};

TEST_F(MainMenuE2E, MenuKeysAndExitScreen) {
  TmuxSession tmux(Options());
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return s.Contains("$") || s.Contains("#"); }));
  tmux.TypeLine(kBin + "/postrix; echo status=$?");
  ASSERT_TRUE(tmux.WaitForText("POSTRIX: Main menu"));
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 1); }));

  PaneScreen s = tmux.Capture();
  EXPECT_TRUE(s.alternate_screen);
  EXPECT_EQ(s.Row(1), "POSTRIX: Main menu");
  EXPECT_EQ(s.At(1, 40).PcAttr(), 0x30) << "title bar";
  EXPECT_EQ(s.At(2, 1).PcAttr(), 0x10) << "blue desktop";
  EXPECT_EQ(s.Text(4, 10, 3), "╔══");
  EXPECT_EQ(s.At(4, 10).PcAttr(), 0x30);
  EXPECT_EQ(s.Text(8, 13, 6), "GOLDED");
  EXPECT_EQ(s.Text(11, 13, 3), "───") << "the separator item";
  EXPECT_EQ(s.Text(25, 1, 6), "1Help ");
  EXPECT_EQ(s.At(25, 1).PcAttr(), 0x07);
  EXPECT_EQ(s.At(25, 2).PcAttr(), 0x30);
  EXPECT_NE(s.Find("[VELMORA] v.2.72"), std::nullopt);
  EXPECT_EQ(s.At(s.Find("[VELMORA]")->first, s.Find("[VELMORA]")->second).PcAttr(), 0x38);

  tmux.SendKeys({"Down"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 2); }));
  tmux.SendKeys({"Up"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 1); }));
  // F1 has no help in the main menu: nothing happens. A key sent right after it may land while
  // the menu discards type-ahead, so F7 is sent again until its prompt shows.
  tmux.SendKeys({"F1"});
  bool prompt = false;
  for (int attempt = 0; attempt < 5 && !prompt; ++attempt) {
    tmux.SendKeys({"F7"});
    prompt = tmux.WaitForText("Search for the string", 2s);
  }
  ASSERT_TRUE(prompt) << tmux.Capture().Dump();
  // Keys typed ahead are discarded, as on DOS: type one letter at a time.
  std::string typed;
  for (char c : std::string("email")) {
    typed += c;
    tmux.SendText(std::string(1, c));
    ASSERT_TRUE(tmux.WaitFor([&typed](const PaneScreen& s) {
      auto prompt = s.Find("Search for the string");
      return prompt && s.Row(prompt->first + 1).find(typed) != std::string::npos;
    }));
  }
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 5); }))
      << "the search moved the bar to EMAIL.LOG";
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForText("status=0"));

  s = tmux.Capture();
  EXPECT_FALSE(s.alternate_screen);
  EXPECT_EQ(s.Text(1, 7, 22), "     [VELMORA] v.2.72 ");
  EXPECT_EQ(s.Text(2, 1, 8), "Support:");
  EXPECT_EQ(s.Row(3), "status=0");
  EXPECT_TRUE(s.cursor_visible);
  // The shell gets its normal terminal back: a line typed is echoed.
  tmux.TypeLine("stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo");
  EXPECT_TRUE(tmux.WaitForText("icanon echo"));
}

TEST_F(MainMenuE2E, F10EndsAndOutsideProgramGetsTheTerminal) {
  // A GoldED of the test's own that waits for Enter on the main screen.
  folder_.Write("golded/golded.bat",
                "printf 'Press Enter to return to POSTRIX... '\nread -r _ || true\n");
  TmuxSession tmux(Options());
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return s.Contains("$") || s.Contains("#"); }));
  tmux.TypeLine(kBin + "/postrix; echo status=$?");
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 1); }));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Press Enter to return to POSTRIX"));
  EXPECT_FALSE(tmux.Capture().alternate_screen);
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return Highlighted(s, 1); }));
  EXPECT_TRUE(tmux.Capture().alternate_screen);
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForText("status=0"));
  EXPECT_EQ(tmux.Capture().Text(1, 12, 9), "[VELMORA]");
}

}  // namespace
}  // namespace postrix::e2e
