// The terminal console in a real terminal: the probe program (tests/e2e/probe) under tmux.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e/tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kProbe = std::string(POSTRIX_BIN_DIR) + "/terminal_probe";

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "postrix-e2e-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The words of `stty -a` that show a terminal in its normal (cooked) mode.
::testing::AssertionResult CookedMode(const std::string& stty) {
  std::istringstream words(stty);
  std::set<std::string> set;
  for (std::string w; words >> w;) set.insert(w);
  for (const char* want : {"icanon", "echo", "isig", "icrnl", "opost", "onlcr"}) {
    if (!set.count(want))
      return ::testing::AssertionFailure() << "no \"" << want << "\" in:\n" << stty;
  }
  return ::testing::AssertionSuccess();
}

// The probe alone in the pane.
TmuxOptions Probe(const char* term = "screen",
                  std::vector<std::pair<std::string, std::string>> env = {}) {
  TmuxOptions o;
  o.command = {kProbe};
  o.term = term;
  o.env = std::move(env);
  return o;
}

// A shell in the pane, to run the probe and look at the terminal afterwards. The command lines
// end in `echo NAME""-DONE` so that the marker shows only once the shell has got there, not
// already in the echo of the typed line.
TmuxOptions Shell() {
  TmuxOptions o;
  o.command = {"/bin/sh"};
  o.env = {{"PS1", "$ "}, {"ENV", "/dev/null"}};
  return o;
}

class TerminalProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kProbe)) << kProbe;
  }
};

class TerminalProbeKeys : public TerminalProbe,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalProbeKeys, KeysArriveDecoded) {
  TmuxSession tmux(Probe(GetParam()));
  ASSERT_TRUE(tmux.WaitForText("POSTRIX terminal probe"));
  struct {
    const char* key;  // tmux's name, or text when it starts with '='
    const char* shown;
  } keys[] = {
      {"F1", "F1"},
      {"F2", "F2"},
      {"F7", "F7"},
      {"Up", "Up"},
      {"Down", "Down"},
      {"Left", "Left"},
      {"Right", "Right"},
      {"Home", "Home"},
      {"End", "End"},
      {"PPage", "PgUp"},
      {"NPage", "PgDn"},
      {"IC", "Ins"},
      {"DC", "Del"},
      {"S-IC", "Shift+Ins"},
      {"C-Home", "Ctrl+Home"},
      {"C-End", "Ctrl+End"},
      {"BSpace", "Backspace"},
      {"M-BSpace", "Alt+Backspace"},
      {"Tab", "Tab"},
      {"BTab", "Shift+BackTab"},
      {"Enter", "Enter"},
      {"C-y", "Ctrl+Y"},
      {"C-u", "Ctrl+U"},
      {"Escape", "Esc"},
      {"=a", "char 61 a"},
      {"=Я", "char 9F Я"},
      {"=ё", "char F1 ё"},
      {"=р", "char E0 р"},
  };
  int n = 0;
  for (const auto& k : keys) {
    if (k.key[0] == '=') {
      tmux.SendText(k.key + 1);
    } else {
      tmux.SendKeys({k.key});
    }
    ASSERT_TRUE(tmux.WaitForRow(21, "Key #" + std::to_string(++n) + ": " + k.shown))
        << "key " << k.key;
  }
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalProbeKeys,
                         ::testing::Values("screen", "tmux-256color", "xterm"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(TerminalProbe, GlyphsAndColoursReachTheTerminal) {
  TmuxSession tmux(Probe());
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
  PaneScreen s = tmux.Capture();
  SCOPED_TRACE(s.Dump());
  EXPECT_TRUE(s.alternate_screen);
  EXPECT_EQ(s.Row(1), " POSTRIX terminal probe");
  EXPECT_EQ(s.RowAttrs(1, 1, 80), [] {
    std::string a;
    for (int i = 0; i < 80; ++i) a += "1E";
    return a;
  }());
  EXPECT_EQ(s.Row(3), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂");
  EXPECT_EQ(s.Row(5), "╔══════════╗");
  EXPECT_EQ(s.Row(6), "║ Привет ☺ ║");
  EXPECT_EQ(s.Row(7), "╚══════════╝");
  EXPECT_EQ(s.RowAttrs(6, 1, 12), "303030303030303030303030");
  EXPECT_EQ(s.RowAttrs(9, 1, 6), "4F4F4F4F4F4F");
  EXPECT_EQ(s.RowAttrs(9, 10, 4), "70707070");
  EXPECT_EQ(s.RowAttrs(9, 20, 5), "9E9E9E9E9E");  // the blink bit as a bright background
  EXPECT_EQ(s.RowAttrs(9, 30, 4), "1B1B1B1B");
  EXPECT_EQ(s.RowAttrs(10, 1, 16), "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(s.RowAttrs(11, 1, 8), "0F1F2F3F4F5F6F7F");
  EXPECT_EQ(s.Row(12), "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюяЁё");
  EXPECT_EQ(s.cursor_row, 23);
  EXPECT_EQ(s.cursor_col, 5);
  EXPECT_TRUE(s.cursor_visible);
}

TEST_F(TerminalProbe, ResizedTerminalShowsANoticeUntilItIsLargeEnough) {
  TmuxSession tmux(Probe());
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
  tmux.Resize(60, 20);
  ASSERT_TRUE(tmux.WaitForRow(1, "POSTRIX needs 80 x 25, the terminal has 60 x 20"));
  tmux.SendKeys({"Up"});  // keys are still read
  tmux.Resize(100, 30);
  ASSERT_TRUE(tmux.WaitForRow(21, "Key #1: Up"));
  PaneScreen s = tmux.Capture();
  EXPECT_EQ(s.Row(1), " POSTRIX terminal probe") << s.Dump();
  EXPECT_EQ(s.At(1, 80).PcAttr(), 0x1E);
  EXPECT_EQ(s.At(1, 81).bg, kDefaultColour);  // beyond the 80 x 25 screen: left blank
  EXPECT_EQ(s.Row(26), "");
}

// Most terminals open at 80 x 24. tmux does not take the window-size request, so the notice
// says what to do; once the terminal has 25 rows the screen comes.
TEST_F(TerminalProbe, TerminalOfTwentyFourRowsIsAskedAndTheNoticeSaysHowToGrowIt) {
  TmuxOptions options = Probe();
  options.height = 24;
  TmuxSession tmux(options);
  ASSERT_TRUE(tmux.WaitForRow(1, "POSTRIX needs 80 x 25, the terminal has 80 x 24"));
  ASSERT_TRUE(tmux.WaitForRow(
      2, "The terminal did not take the request for 80 x 25. Make its window larger:"));
  EXPECT_EQ(tmux.Capture().Row(3),
            "drag its edge, or set 80 x 25 in its settings (xterm -geometry 80x25);");
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
}

TEST_F(TerminalProbe, TerminalIsNormalAgainAfterTheProbeAndTheExitScreenStays) {
  TempFolder tmp;
  TmuxSession tmux(Shell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.TypeLine(kProbe + "; stty -a > " + tmp.File("stty") + "; echo PROBE\"\"-DONE");
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
  tmux.SendKeys({"F10"});
  ASSERT_TRUE(tmux.WaitForText("PROBE-DONE"));
  ASSERT_TRUE(tmux.WaitForRow(4, "$"));
  PaneScreen s = tmux.Capture();
  SCOPED_TRACE(s.Dump());
  EXPECT_FALSE(s.alternate_screen);
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_EQ(s.Row(1), "      POSTRIX probe banner");
  EXPECT_EQ(s.At(1, 7).fg, 11);  // yellow (bright ANSI yellow)
  EXPECT_EQ(s.At(1, 7).bg, kDefaultColour);
  EXPECT_EQ(s.Row(2), "Contact: probe@example.org");
  EXPECT_EQ(s.At(2, 1).fg, kDefaultColour);
  EXPECT_EQ(s.Row(3), "PROBE-DONE");  // the shell went on at the cursor's row
  EXPECT_TRUE(CookedMode(ReadFile(tmp.File("stty"))));
}

TEST_F(TerminalProbe, OutsideProgramGetsANormalTerminalAndTheScreenComesBack) {
  TempFolder tmp;
  const std::string outside = "stty -a > " + tmp.File("stty") +
                              "; tmux display -p '#{alternate_on}' > " + tmp.File("alternate");
  TmuxSession tmux(Probe("screen", {{"PROBE_OUTSIDE", outside}}));
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
  tmux.SendKeys({"C-o"});
  ASSERT_TRUE(tmux.WaitForRow(21, "Key #1: Ctrl+O"));
  // The outside program starts on a copy of the screen's rows, so wait for the alternate
  // screen itself to be back.
  ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) {
    return s.alternate_screen && s.Row(1) == " POSTRIX terminal probe";
  }));
  EXPECT_TRUE(CookedMode(ReadFile(tmp.File("stty"))));
  EXPECT_EQ(ReadFile(tmp.File("alternate")), "0\n");
  tmux.SendKeys({"Left"});  // raw again: one key, no Enter needed
  ASSERT_TRUE(tmux.WaitForRow(21, "Key #2: Left"));
}

class TerminalProbeDeath : public TerminalProbe,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalProbeDeath, TerminalIsRestoredWhenTheProbeIsKilledOrCrashes) {
  TempFolder tmp;
  TmuxSession tmux(Shell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.TypeLine("ulimit -c 0; " + kProbe + "; stty -a > " + tmp.File("stty") +
                "; echo AFTER\"\"-PROBE");
  ASSERT_TRUE(tmux.WaitForText("Key #0: none"));
  const std::string how = GetParam();
  if (how == "SIGTERM" || how == "SIGHUP") {
    PaneScreen s = tmux.Capture();
    int pid = std::atoi(s.Row(2).substr(4).c_str());
    ASSERT_GT(pid, 0) << s.Dump();
    kill(pid, how == "SIGTERM" ? SIGTERM : SIGHUP);
  } else {
    tmux.SendKeys({how.c_str()});
  }
  ASSERT_TRUE(tmux.WaitForText("AFTER-PROBE"));
  PaneScreen s = tmux.Capture();
  EXPECT_FALSE(s.alternate_screen) << s.Dump();
  EXPECT_TRUE(s.cursor_visible);
  EXPECT_TRUE(CookedMode(ReadFile(tmp.File("stty"))));
}

// C-k: SIGSEGV, C-v: abort().
INSTANTIATE_TEST_SUITE_P(Ways, TerminalProbeDeath,
                         ::testing::Values("SIGTERM", "SIGHUP", "C-k", "C-v"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(TerminalProbe, WithoutATerminalOnlyPlainTeletypeTextIsWritten) {
  ProcessResult r = RunProcess({kProbe}, 20s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "POSTRIX terminal probe\n"
            "Привет ╔═╗\n"
            "Counting: 0\n"
            "Key: Enter\n"
            "Waiting: no\n"
            "Waited: none\n"
            "Last line\n");
}

TEST_F(TerminalProbe, PipedOutputInATerminalLeavesTheTerminalAlone) {
  TempFolder tmp;
  TmuxSession tmux(Shell());
  ASSERT_TRUE(tmux.WaitForText("$"));
  tmux.TypeLine("clear; " + kProbe + " | cat; stty -a > " + tmp.File("stty") +
                "; echo PIPE\"\"-DONE");
  ASSERT_TRUE(tmux.WaitForText("PIPE-DONE"));
  PaneScreen s = tmux.Capture();
  SCOPED_TRACE(s.Dump());
  ASSERT_TRUE(s.Find("POSTRIX terminal probe").has_value());
  const int row = s.Find("POSTRIX terminal probe")->first;
  EXPECT_EQ(s.Row(row + 1), "Привет ╔═╗");
  EXPECT_EQ(s.Row(row + 3), "Key: Enter");
  EXPECT_EQ(s.Row(row + 6), "Last line");
  EXPECT_EQ(s.Row(row + 7), "PIPE-DONE");
  EXPECT_TRUE(CookedMode(ReadFile(tmp.File("stty"))));
}

}  // namespace
}  // namespace postrix::e2e
