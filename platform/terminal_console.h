// The console on a real terminal, or on plain standard output when there is none.
//
// With a terminal (standard input and output both a tty, TERM set and not "dumb"): raw mode
// and the alternate screen from construction until Restore, HandOver or the end of the
// process, whichever way it ends (destruction, exit, SIGINT, SIGTERM, SIGHUP, SIGQUIT, or a
// crash: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT; the signal is then raised again with the
// action it had before). Ctrl+C and the other control keys reach the program as characters.
// The screen is sent as a diff when the program waits for a key or for time, or calls
// Present (terminal_render.h); bracketed paste is on while the screen is, and a paste arrives
// as pasted keys, which DiscardKeys(true) keeps; keys come through the decoder (key_decoder.h) with
// the Esc timeout from ESCDELAY (milliseconds) or kDefaultEscTimeoutMs. A terminal smaller than 80
// x 25 is asked once (per size) to grow to it, with the window-size request xterm honours; one that
// stays smaller shows a notice of what it has and how to make it larger until it is made large
// enough. A larger one shows the screen top-left; a terminal that grew is not shrunk again.
//
// Without a terminal (cron, a pipe): nothing is sent but the teletype lines, as plain UTF-8
// text (terminal_teletype.h); no key is ever waiting, ReadKeyRaw answers Enter at once so no
// dialog waits, and WaitForKey sleeps the time it is given (the pauses between retries keep
// their length) and answers false.
//
// One instance per process owns the terminal; a second one made while the first owns it runs
// as if there were no terminal.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_render.h"
#include "platform/terminal_teletype.h"

namespace postrix {

struct TerminalOptions {
  int input_fd = 0;
  int output_fd = 1;
  std::string term;  // the TERM value
  int esc_timeout_ms = kDefaultEscTimeoutMs;
  // Standard input and output, TERM and ESCDELAY from the process environment.
  static TerminalOptions FromEnvironment();
};

class TerminalConsole : public Console {
 public:
  TerminalConsole() : TerminalConsole(TerminalOptions::FromEnvironment()) {}
  explicit TerminalConsole(const TerminalOptions& options);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Beep() override;
  bool KeyWaiting() override;
  Key ReadKeyRaw() override;
  bool ShiftDown() const override { return shift_; }
  void DiscardKeys(bool keep_pasted = false) override;
  bool WaitForKey(int ms) override;
  void Present() override;
  void HandOver() override;
  void TakeBack() override;
  bool Interactive() const override { return interactive_; }
  // Without a terminal: "POSTRIX: " and the line on standard error.
  void Notice(std::string_view line) override;
  void FilterTeletype(std::function<bool(std::string_view)> keep) override {
    keep_ = std::move(keep);
  }

  // Leaves the terminal in normal mode for good (called once at the end; later calls and the
  // destructor do nothing more). With `show_final_screen` the main screen is cleared and rows
  // 1 .. CursorRow() - 1 of the cells are printed there in their colours, so that they stay
  // after the program ends and the shell continues on the cursor's row. Grey on black (the
  // DOS default) is printed in the terminal's own default colours. Without a terminal it only
  // prints an unfinished teletype line.
  void Restore(bool show_final_screen);

 protected:
  void OnTeletype(std::string_view text) override;
  void OnClear() override;

 private:
  using Clock = std::chrono::steady_clock;

  void EnterScreen();
  void LeaveScreen();
  void Send(std::string_view bytes);
  // Without a terminal: the finished teletype lines that the filter keeps.
  void SendTeletype(const std::string& lines);
  void UpdateSize();
  // Asks the terminal for at least 80 x 25 and waits up to kResizeWaitMs for it to grow.
  void AskForSize();
  // Reads the input there is within `timeout_ms` (-1: until input or a resize) and decodes
  // it; answers the number of bytes read.
  std::size_t Pump(int timeout_ms);
  void Decode();
  int MsUntilEscTimeout() const;

  bool interactive_ = false;
  bool teletype_since_clear_ = false;  // the cells hold teletype text written since a clear
  bool in_screen_ = false;             // raw mode and the alternate screen are on
  bool restored_ = false;
  bool terminal_lost_ = false;
  bool output_closed_ = false;
  int in_fd_ = 0;
  int out_fd_ = 1;
  int esc_timeout_ms_ = kDefaultEscTimeoutMs;
  RenderOptions render_options_;

  ShownScreen shown_;
  int term_rows_ = 0;
  int term_cols_ = 0;
  // The too small size the terminal was last asked to leave: asked once per size, so a
  // terminal that refuses is not asked again until it changes.
  int asked_rows_ = 0;
  int asked_cols_ = 0;
  static constexpr int kResizeWaitMs = 300;
  bool notice_shown_ = false;

  std::string pending_;  // input bytes not yet decoded
  Clock::time_point pending_since_;
  std::deque<Key> keys_;
  bool in_paste_ = false;  // between the paste's start and end markers
  Clock::time_point last_input_;
  bool shift_ = false;

  int wake_read_fd_ = -1;
  TeletypeText teletype_;
  std::function<bool(std::string_view)> keep_;
};

}  // namespace postrix
