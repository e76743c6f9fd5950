// End-to-end test harness: a program in a real terminal (tmux on a private socket), keys sent
// by name, the screen read back as characters and colours; and plain process runs with a
// time limit. Every wait is a bounded poll; nothing sleeps a fixed time.
//
//   TmuxOptions options;
//   options.command = {bin + "/postrix"};
//   options.cwd = folder;
//   TmuxSession tmux(options);
//   ASSERT_TRUE(tmux.WaitForText("Main menu"));
//   tmux.SendKeys({"Down", "Enter"});
//   ASSERT_TRUE(tmux.WaitFor([](const PaneScreen& s) { return s.At(5, 10).PcAttr() == 0x30; }));
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace postrix::e2e {

using namespace std::chrono_literals;

// Colours of a captured cell: 0..15 the terminal's 16 colours, kDefaultColour the terminal's
// default, 16 and up anything else (256-colour index + 16, or 0x1000000 | RGB).
inline constexpr int kDefaultColour = -1;

struct PaneCell {
  std::string ch = " ";  // one character, UTF-8
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
  // The PC text attribute these colours show (the terminal console's mapping: a bright
  // background is the blink bit), or -1 for default or other colours.
  int PcAttr() const;
};

// One captured screen. Rows and columns count from 1. Every character is taken to be one
// column wide (true of code page 866's glyphs in tmux).
class PaneScreen {
 public:
  // Parses `capture-pane -p -e -N` output (SGR state carries over line ends, as tmux writes it).
  static PaneScreen Parse(std::string_view capture, int width, int height);

  int rows() const { return height_; }
  int cols() const { return width_; }
  const PaneCell& At(int row, int col) const;
  // The row's text, trailing blanks dropped.
  std::string Row(int row) const;
  // `length` characters from (row, col).
  std::string Text(int row, int col, int length) const;
  // Position of the first occurrence of `text` within one row.
  std::optional<std::pair<int, int>> Find(std::string_view text) const;
  bool Contains(std::string_view text) const { return Find(text).has_value(); }
  // PC attributes of a row as two hex digits per cell ("??" where PcAttr is -1).
  std::string RowAttrs(int row, int col, int length) const;
  // All rows as text, numbered, for failure messages; with the cursor and screen state.
  std::string Dump() const;

  // Cursor (1-based) and its visibility, and whether the alternate screen is on.
  int cursor_row = 1;
  int cursor_col = 1;
  bool cursor_visible = true;
  bool alternate_screen = false;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<PaneCell> cells_;
};

struct TmuxOptions {
  std::vector<std::string> command;  // the program and its arguments; empty: /bin/sh
  int width = 80;
  int height = 25;
  std::string term = "screen";  // TERM inside the pane (tmux's default-terminal)
  std::string cwd;              // empty: the current folder
  std::vector<std::pair<std::string, std::string>> env;  // added to the pane's environment
};

// A tmux server on a socket of its own with one 80 x 25 pane (-f /dev/null: no user
// configuration). The pane stays after its program ends, so its last screen and exit status
// can be read. The server is killed on destruction.
class TmuxSession {
 public:
  // Whether tmux can be run here at all.
  static bool Available();

  explicit TmuxSession(TmuxOptions options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux name: "F1", "Up", "Home", "End", "PPage", "NPage", "IC", "DC", "S-IC",
  // "C-Home", "C-End", "BSpace", "M-BSpace", "Escape", "Enter", "Tab", "C-y", "a", ...
  void SendKeys(std::initializer_list<std::string_view> keys) const;
  // Text typed as it is (UTF-8), no key names.
  void SendText(std::string_view text) const;
  // Text, then Enter (a command line for a shell in the pane).
  void TypeLine(std::string_view text) const;
  void Resize(int width, int height) const;

  PaneScreen Capture() const;
  // Polls the screen until `ready` holds, at most `timeout`; on failure the message holds the
  // last screen.
  ::testing::AssertionResult WaitFor(const std::function<bool(const PaneScreen&)>& ready,
                                     std::chrono::milliseconds timeout = 10s) const;
  ::testing::AssertionResult WaitForText(std::string_view text,
                                         std::chrono::milliseconds timeout = 10s) const;
  // Until the row's text (trailing blanks dropped) is exactly `text`.
  ::testing::AssertionResult WaitForRow(int row, std::string_view text,
                                        std::chrono::milliseconds timeout = 10s) const;
  // Until the pane's program has ended.
  ::testing::AssertionResult WaitForExit(std::chrono::milliseconds timeout = 10s) const;

  // The pane's program: whether it has ended, its exit status or the signal that ended it,
  // its process id.
  bool Dead() const;
  std::optional<int> ExitStatus() const;
  std::optional<int> ExitSignal() const;
  int Pid() const;
  // A tmux format of the pane ("#{cursor_x}" ...).
  std::string Format(std::string_view format) const;
  // Any other tmux command on this server; answers its standard output.
  std::string Tmux(std::vector<std::string> args) const;

 private:
  std::string socket_;
  std::string target_;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  int signal = 0;
  bool timed_out = false;  // killed after the time limit
  std::string out;
  std::string err;
};

// Runs a program (no shell) with `input` on its standard input and its standard output and
// error captured through pipes, killed after `timeout`.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::string& input = "",
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const std::string& cwd = "");

}  // namespace postrix::e2e
