// The real postrix binary in a real terminal: a configuration file changed in the built-in
// editor takes effect in the next exchange, and the mail log is paged and searched in the
// viewer. Every key is sent after the screen shows that the one before it was taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

class EditorE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  // A demo program folder (make-demo keeps the files written before it).
  void MakeFolder() {
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  }
  TmuxOptions Options() const {
    TmuxOptions o;
    o.command = {kBin + "/postrix"};
    o.cwd = folder_.path();
    return o;
  }
  // The list menu shows item k on row 7 + k; the highlight bar is light grey on black.
  static std::function<bool(const PaneScreen&)> MenuOn(int item) {
    return [item](const PaneScreen& s) {
      return s.Row(1) == "POSTRIX: Main menu" && s.At(7 + item, 13).PcAttr() == 0x07;
    };
  }
  // Moves the menu's bar from item `from` to item `to` and opens it.
  static void Choose(const TmuxSession& tmux, int from, int to) {
    ASSERT_TRUE(tmux.WaitFor(MenuOn(from)));
    for (int item = from; item != to;) {
      item += to > from ? 1 : -1;
      tmux.SendKeys({to > from ? "Down" : "Up"});
      ASSERT_TRUE(tmux.WaitFor(MenuOn(item)));
    }
    tmux.SendKeys({"Enter"});
  }
  // The editor's status row from column 42: "Line l" and "Col c".
  static std::function<bool(const PaneScreen&)> At(int line, int col) {
    return [line, col](const PaneScreen& s) {
      std::string status = s.Text(1, 42, 20);
      return status.starts_with("Line " + std::to_string(line) + " ") &&
             status.find("Col " + std::to_string(col) + " ") != std::string::npos;
    };
  }

  testkit::TempDir folder_;
};

TEST_F(EditorE2E, ChangedConnectionInPostrixCfgTakesEffectInTheNextExchange) {
  folder_.Write("nmail/_local.bat", "echo local >> runs.txt\n");
  folder_.Write("nmail/_modem.bat", "echo modem >> runs.txt\n");
  MakeFolder();
  const std::string cfg = folder_.Read("postrix.cfg");
  const std::size_t at = cfg.find("CONNECTION local\r\n");
  ASSERT_NE(at, std::string::npos) << cfg;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += cfg[i] == '\n';

  TmuxSession tmux(Options());
  Choose(tmux, 1, 3);
  ASSERT_TRUE(tmux.WaitFor(At(1, 1)));
  EXPECT_EQ(tmux.Capture().Text(1, 1, 17), "Edit: postrix.cfg");
  for (int l = 2; l <= line; ++l) {
    tmux.SendKeys({"Down"});
    ASSERT_TRUE(tmux.WaitFor(At(l, 1)));
  }
  tmux.SendKeys({"End"});
  ASSERT_TRUE(tmux.WaitFor(At(line, 17)));
  for (int col = 16; col >= 12; --col) {
    tmux.SendKeys({"BSpace"});
    ASSERT_TRUE(tmux.WaitFor(At(line, col)));
  }
  const std::string word = "modem";
  for (std::size_t i = 0; i < word.size(); ++i) {
    tmux.SendText(word.substr(i, 1));
    ASSERT_TRUE(tmux.WaitFor(At(line, 13 + static_cast<int>(i))));
  }
  EXPECT_EQ(tmux.Capture().Text(1, 39, 1), "*");
  EXPECT_EQ(tmux.Capture().Row(line + 1), "CONNECTION modem");
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForText("You've made changes since the last save."));
  tmux.SendKeys({"Enter"});  // " Save "
  ASSERT_TRUE(tmux.WaitFor(MenuOn(3)));

  std::string saved = folder_.Read("postrix.cfg");
  EXPECT_NE(saved.find("\r\nCONNECTION modem\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("local"), std::string::npos) << saved;
  int lines = 0;
  for (char c : saved) lines += c == '\n';
  EXPECT_EQ(lines, 23) << "the blank lines that filled the screen are written too";

  Choose(tmux, 3, 2);
  ASSERT_TRUE(tmux.WaitForText("Connection to ISP after"));
  ASSERT_TRUE(tmux.WaitFor(MenuOn(1), 30s)) << "back in the menu after the exchange";
  EXPECT_EQ(folder_.Read("nmail/runs.txt"), "modem\n") << "the dial-up batch file ran";
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
}

// A paste (tmux's paste-buffer -p sends the terminal's bracketed paste) is text for the editor,
// not keys typed ahead to be discarded: three lines land whole, each line end breaking the line.
TEST_F(EditorE2E, AThreeLinePasteLandsWhole) {
  MakeFolder();
  const std::string cfg = folder_.Read("postrix.cfg");
  TmuxSession tmux(Options());
  Choose(tmux, 1, 3);
  ASSERT_TRUE(tmux.WaitFor(At(1, 1)));
  tmux.Tmux({"set-buffer", "-b", "three", "# pasted one\n# pasted two\n# pasted three\n"});
  tmux.Tmux({"paste-buffer", "-p", "-b", "three"});
  ASSERT_TRUE(tmux.WaitFor(At(4, 1)));
  PaneScreen s = tmux.Capture();
  EXPECT_EQ(s.Row(2), "# pasted one") << s.Dump();
  EXPECT_EQ(s.Row(3), "# pasted two");
  EXPECT_EQ(s.Row(4), "# pasted three");
  EXPECT_EQ(s.Row(5), "GEDPATH golded") << "the line pasted into comes after the paste";
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForText("You've made changes since the last save."));
  tmux.SendKeys({"Enter"});  // " Save "
  ASSERT_TRUE(tmux.WaitFor(MenuOn(3))) << "the remarks are no wrong lines: no box";
  EXPECT_TRUE(folder_.Read("postrix.cfg")
                  .starts_with("# pasted one\r\n# pasted two\r\n# pasted three\r\n" +
                               cfg.substr(0, cfg.find("\r\n") + 2)));
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForExit());
}

TEST_F(EditorE2E, ViewerPagesAndSearchesALogOf300Lines) {
  std::string log;
  for (int k = 1; k <= 300; ++k)
    log += "12-25-2026 10:00:00 session line " + std::to_string(k) + "\r\n";
  folder_.Write("nmail/email.log", log);
  MakeFolder();

  TmuxSession tmux(Options());
  Choose(tmux, 1, 5);
  auto status = [](const std::string& text) {
    return [text](const PaneScreen& s) { return s.Row(1) == text; };
  };
  const std::string bar = "View: email.log" + std::string(47, ' ') + "300 Lines";
  ASSERT_TRUE(tmux.WaitFor(status(bar + "      0%")));
  PaneScreen s = tmux.Capture();
  EXPECT_EQ(s.Row(2), "12-25-2026 10:00:00 session line 1");
  EXPECT_EQ(s.Row(24), "12-25-2026 10:00:00 session line 23");
  EXPECT_EQ(s.At(2, 1).PcAttr(), 0x1B);

  tmux.SendKeys({"NPage"});  // lines 23..45: 45 of 300 is 15 %
  ASSERT_TRUE(tmux.WaitFor(status(bar + "     15%")));
  EXPECT_EQ(tmux.Capture().Row(2), "12-25-2026 10:00:00 session line 23");
  tmux.SendKeys({"End"});
  ASSERT_TRUE(tmux.WaitFor(status(bar + "    100%")));
  EXPECT_EQ(tmux.Capture().Row(24), "12-25-2026 10:00:00 session line 300");
  tmux.SendKeys({"Home"});
  ASSERT_TRUE(tmux.WaitFor(status(bar + "      0%")));

  tmux.SendKeys({"F7"});
  ASSERT_TRUE(tmux.WaitForText("Search for the string"));
  const std::string wanted = "LINE 150";  // letters are compared without case
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    tmux.SendText(wanted.substr(i, 1));
    ASSERT_TRUE(tmux.WaitFor([&](const PaneScreen& p) {
      auto prompt = p.Find("Search for the string");
      return prompt &&
             p.Row(prompt->first + 1).find(wanted.substr(0, i + 1) + " ") != std::string::npos;
    }));
  }
  tmux.SendKeys({"Enter"});
  // Line 150 tops the window: 150 of 300 is 50 %; the match is painted black on cyan.
  ASSERT_TRUE(tmux.WaitFor(status(bar + "     50%")));
  s = tmux.Capture();
  EXPECT_EQ(s.Row(2), "12-25-2026 10:00:00 session line 150");
  EXPECT_EQ(s.RowAttrs(2, 28, 10),
            "1B3030303030303030"
            "1B");
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitFor(MenuOn(5)));
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForExit());
}

}  // namespace
}  // namespace postrix::e2e
