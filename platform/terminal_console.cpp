#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/cp866.h"
#include "platform/key_decoder.h"

namespace postrix {
namespace {

// What a signal handler needs to put the terminal back. Set up before `active` is set, and
// read only through async-signal-safe calls.
struct RestoreState {
  volatile std::sig_atomic_t owned = 0;        // an instance owns the terminal
  volatile std::sig_atomic_t active = 0;       // raw mode and the alternate screen are on
  volatile std::sig_atomic_t handed_over = 0;  // an outside program has the terminal
  volatile std::sig_atomic_t resized = 0;
  int in_fd = 0;
  int out_fd = 1;
  int wake_fd = -1;  // write end of the pipe that wakes poll() on SIGWINCH
  termios saved{};
  char leave[64] = {};  // the bytes that leave the alternate screen
  std::size_t leave_length = 0;
};

RestoreState g_restore;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction g_old_actions[NSIG];
struct sigaction g_old_winch;

constexpr std::size_t kReadSize = 4096;
// Alternate screen, no auto-wrap, bracketed paste (a paste comes between ESC [ 200 ~ and
// ESC [ 201 ~, so it is told from keys typed ahead).
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?7l\x1b[?2004h";
// A paste whose end marker got lost ends when no input came for this long.
constexpr int kPasteIdleMs = 1000;

void WriteSignalSafe(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: leaves the alternate screen and raw mode if they are on.
void RestoreTerminalNow() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  WriteSignalSafe(g_restore.out_fd, g_restore.leave, g_restore.leave_length);
  tcsetattr(g_restore.in_fd, TCSANOW, &g_restore.saved);
}

extern "C" void OnFatalSignal(int sig) {
  const int saved_errno = errno;
  // Ctrl+C and Ctrl+\ while an outside program runs belong to that program.
  if ((sig == SIGINT || sig == SIGQUIT) && g_restore.handed_over) {
    errno = saved_errno;
    return;
  }
  RestoreTerminalNow();
  sigaction(sig, &g_old_actions[sig], nullptr);
  raise(sig);  // delivered with the old action once this handler returns
  errno = saved_errno;
}

extern "C" void OnWindowChange(int) {
  const int saved_errno = errno;
  g_restore.resized = 1;
  if (g_restore.wake_fd >= 0) {
    [[maybe_unused]] ssize_t n = write(g_restore.wake_fd, "w", 1);
  }
  errno = saved_errno;
}

extern "C" void RestoreAtExit() {
  RestoreTerminalNow();
}

void InstallHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  for (int sig : kFatalSignals) {
    sigaction(sig, nullptr, &g_old_actions[sig]);
    if (g_old_actions[sig].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    sigaction(sig, &sa, nullptr);
  }
  sa.sa_handler = OnWindowChange;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &g_old_winch);
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(RestoreAtExit);
  }
}

void UninstallHandlers() {
  for (int sig : kFatalSignals) {
    if (g_old_actions[sig].sa_handler != SIG_IGN) sigaction(sig, &g_old_actions[sig], nullptr);
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

termios RawMode(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

int MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

}  // namespace

TerminalOptions TerminalOptions::FromEnvironment() {
  TerminalOptions o;
  if (const char* term = std::getenv("TERM")) o.term = term;
  if (const char* delay = std::getenv("ESCDELAY")) {
    char* end = nullptr;
    long ms = std::strtol(delay, &end, 10);
    if (end != delay && *end == '\0' && ms >= 0 && ms <= 10000)
      o.esc_timeout_ms = static_cast<int>(ms);
  }
  return o;
}

TerminalConsole::TerminalConsole(const TerminalOptions& options)
    : in_fd_(options.input_fd),
      out_fd_(options.output_fd),
      esc_timeout_ms_(options.esc_timeout_ms) {
  render_options_.cursor_shapes = options.term.rfind("linux", 0) != 0;
  if (g_restore.owned || !isatty(in_fd_) || !isatty(out_fd_) || options.term.empty() ||
      options.term == "dumb") {
    return;
  }
  if (tcgetattr(in_fd_, &g_restore.saved) != 0) return;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
  interactive_ = true;
  g_restore.owned = 1;
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  g_restore.wake_fd = wake[1];
  wake_read_fd_ = wake[0];
  std::string leave = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?2004l";
  if (render_options_.cursor_shapes) leave += "\x1b[0 q";
  leave += "\x1b[?1049l";
  std::memcpy(g_restore.leave, leave.data(), leave.size());
  g_restore.leave_length = leave.size();
  InstallHandlers();
  EnterScreen();
}

TerminalConsole::~TerminalConsole() {
  Restore(false);
  if (interactive_) {
    UninstallHandlers();
    close(g_restore.wake_fd);
    close(wake_read_fd_);
    g_restore.wake_fd = -1;
    g_restore.owned = 0;
  }
}

void TerminalConsole::Send(std::string_view bytes) {
  if (output_closed_ || bytes.empty()) return;
  // A reader that has gone away (standard output piped into `head`) must not end a mail
  // exchange halfway through with SIGPIPE: the write fails with EPIPE instead, the signal it
  // raised is taken back, and nothing more is written.
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE);
  while (!bytes.empty()) {
    ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) {  // the terminal or the reader is gone; nothing to tell it any more
      if (errno == EPIPE && !was_pending) {
        timespec zero{};
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
      output_closed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
}

void TerminalConsole::EnterScreen() {
  termios raw = RawMode(g_restore.saved);
  tcsetattr(in_fd_, TCSANOW, &raw);
  Send(kEnter);
  in_screen_ = true;
  in_paste_ = false;
  g_restore.handed_over = 0;
  g_restore.active = 1;
  shown_ = ShownScreen{};
  notice_shown_ = false;
  term_rows_ = term_cols_ = 0;  // asked again
}

void TerminalConsole::LeaveScreen() {
  g_restore.active = 0;
  Send(std::string_view(g_restore.leave, g_restore.leave_length));
  tcsetattr(in_fd_, TCSANOW, &g_restore.saved);
  in_screen_ = false;
}

void TerminalConsole::UpdateSize() {
  if (term_rows_ != 0 && !g_restore.resized) return;
  g_restore.resized = 0;
  winsize ws{};
  int rows = kRows, cols = kCols;
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows != term_rows_ || cols != term_cols_) {
    term_rows_ = rows;
    term_cols_ = cols;
    shown_ = ShownScreen{};  // a resize may have moved or dropped anything: repaint it all
    notice_shown_ = false;
  }
}

void TerminalConsole::AskForSize() {
  asked_rows_ = term_rows_;
  asked_cols_ = term_cols_;
  // The window-size request of xterm (CSI 8 ; rows ; columns t); terminals that do not take
  // it (tmux, screen, the Linux console, xterm with window operations off) ignore it.
  Send("\x1b[8;" + std::to_string(std::max(term_rows_, static_cast<int>(kRows))) + ";" +
       std::to_string(std::max(term_cols_, static_cast<int>(kCols))) + "t");
  // A terminal that takes it answers with SIGWINCH; one that answers later is repainted then.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kResizeWaitMs);
  while (!g_restore.resized) {
    const int left = MsBetween(Clock::now(), deadline);
    if (left <= 0) break;
    pollfd p{wake_read_fd_, POLLIN, 0};
    if (poll(&p, 1, left) > 0) {
      char buf[64];
      while (read(wake_read_fd_, buf, sizeof buf) > 0) {
      }
    }
  }
  UpdateSize();
}

void TerminalConsole::Present() {
  if (!interactive_ || !in_screen_) return;
  UpdateSize();
  const bool small = term_rows_ < kRows || term_cols_ < kCols;
  if (small && (term_rows_ != asked_rows_ || term_cols_ != asked_cols_)) AskForSize();
  if (term_rows_ < kRows || term_cols_ < kCols) {
    if (notice_shown_) return;
    const std::string lines[] = {
        "POSTRIX needs 80 x 25, the terminal has " + std::to_string(term_cols_) + " x " +
            std::to_string(term_rows_),
        "The terminal did not take the request for 80 x 25. Make its window larger:",
        "drag its edge, or set 80 x 25 in its settings (xterm -geometry 80x25);",
        "in tmux or screen, enlarge the terminal they run in.",
    };
    std::string notice = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    for (int row = 1; row <= 4 && row <= term_rows_; ++row) {
      const std::string& line = lines[row - 1];
      if (row > 1) notice += "\x1b[" + std::to_string(row) + ";1H";
      notice += line.substr(0, static_cast<std::size_t>(std::max(term_cols_, 0)));
    }
    Send(notice);
    notice_shown_ = true;
    shown_ = ShownScreen{};
    return;
  }
  std::string out;
  if (!shown_.cells_known) out = "\x1b[0m\x1b[2J";  // also blanks what lies beyond 80 x 25
  ScreenFrame frame{&Cells(), CursorRow(), CursorCol(), CursorVisible(), GetCursorShape()};
  out += RenderFrame(shown_, frame, render_options_);
  if (!out.empty()) Send(out);
}

std::size_t TerminalConsole::Pump(int timeout_ms) {
  char buf[kReadSize];
  pollfd fds[2] = {{terminal_lost_ ? -1 : in_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
  int n = poll(fds, 2, timeout_ms);
  if (n > 0 && (fds[1].revents & POLLIN)) {
    char buf[64];
    while (read(wake_read_fd_, buf, sizeof buf) > 0) {
    }
  }
  ssize_t got = 0;
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    got = read(in_fd_, buf, sizeof buf);
    if (got > 0) {
      const Clock::time_point now = Clock::now();
      if (in_paste_ && pending_.empty() && MsBetween(last_input_, now) > kPasteIdleMs) {
        in_paste_ = false;
      }
      last_input_ = now;
      if (pending_.empty()) pending_since_ = now;
      pending_.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      terminal_lost_ = true;
    }
  }
  Decode();
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void TerminalConsole::Decode() {
  while (!pending_.empty()) {
    const Clock::time_point now = Clock::now();
    const int ms = MsBetween(pending_since_, now);
    DecodeResult r = in_paste_ ? DecodePastedKey(pending_, ms, esc_timeout_ms_)
                               : DecodeKey(pending_, ms, esc_timeout_ms_);
    if (r.kind == DecodeResult::kNeedMore) return;
    if (r.kind == DecodeResult::kKey) keys_.push_back(r.key);
    if (r.kind == DecodeResult::kPasteStart) in_paste_ = true;
    if (r.kind == DecodeResult::kPasteEnd) in_paste_ = false;
    pending_.erase(0, r.consumed);
    pending_since_ = now;
  }
}

int TerminalConsole::MsUntilEscTimeout() const {
  if (pending_.empty()) return -1;
  return std::max(1, esc_timeout_ms_ - MsBetween(pending_since_, Clock::now()) + 1);
}

bool TerminalConsole::KeyWaiting() {
  if (!interactive_) return false;
  Present();
  Pump(0);
  return !keys_.empty();
}

Key TerminalConsole::ReadKeyRaw() {
  if (!interactive_) {
    shift_ = false;
    return Key{13, 0, false};
  }
  Present();
  while (keys_.empty()) {
    if (terminal_lost_) throw std::runtime_error("the terminal has gone away");
    Pump(MsUntilEscTimeout());
    Present();
  }
  Key k = keys_.front();
  keys_.pop_front();
  shift_ = k.shift;
  return k;
}

void TerminalConsole::DiscardKeys(bool keep_pasted) {
  if (!interactive_) return;
  // Everything that has arrived; a key whose bytes are still coming is kept.
  while (Pump(0) == kReadSize) {
  }
  // A paste is text, not keys typed ahead: it stays for the text field that takes it.
  std::erase_if(keys_, [keep_pasted](const Key& k) { return !(keep_pasted && k.pasted); });
}

bool TerminalConsole::WaitForKey(int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  if (!interactive_) {
    std::this_thread::sleep_until(deadline);
    return false;
  }
  Present();
  for (;;) {
    if (!keys_.empty()) return true;
    const int left = MsBetween(Clock::now(), deadline);
    if (left <= 0) {
      Pump(0);
      return !keys_.empty();
    }
    const int esc = MsUntilEscTimeout();
    Pump(esc < 0 ? left : std::min(left, esc));
    Present();
  }
}

void TerminalConsole::Beep() {
  if (interactive_) Send("\a");
}

void TerminalConsole::HandOver() {
  if (!interactive_ || !in_screen_) return;
  LeaveScreen();
  g_restore.handed_over = 1;
  // The outside program starts on what the screen showed, as on DOS (the menu clears it first):
  // the rows above the cursor, the cursor on its row.
  Send("\x1b[H\x1b[2J" + RowsAsText(Cells(), 1, CursorRow() - 1));
}

void TerminalConsole::TakeBack() {
  if (!interactive_ || in_screen_ || restored_) return;
  EnterScreen();
  Present();
}

void TerminalConsole::SendTeletype(const std::string& lines) {
  if (!keep_) return Send(lines);
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string_view line = std::string_view(lines).substr(at, end - at);
    if (keep_(line)) Send(std::string(line) + "\n");
    at = end + 1;
  }
}

void TerminalConsole::Notice(std::string_view line) {
  if (interactive_) return;
  SendTeletype(teletype_.Flush());
  std::string text = "POSTRIX: " + Cp866ToUtf8(line) + "\n";
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
}

void TerminalConsole::OnClear() {
  teletype_since_clear_ = false;
}

void TerminalConsole::OnTeletype(std::string_view text) {
  teletype_since_clear_ = true;
  if (interactive_) return;
  SendTeletype(teletype_.Feed(text, CursorRow(), CursorCol()));
}

void TerminalConsole::Restore(bool show_final_screen) {
  if (restored_) return;
  restored_ = true;
  if (!interactive_) {
    SendTeletype(teletype_.Flush());
    // A screen drawn after the last clear (the exit screen) was never teletype text: print it
    // plainly, so that an unattended run's output ends with the banner (unless filtered).
    if (show_final_screen && !teletype_since_clear_ && !keep_) {
      for (int row = 1; row < CursorRow(); ++row) {
        std::string line;
        for (int col = 1; col <= kCols; ++col) line += static_cast<char>(At(row, col).ch);
        line.erase(line.find_last_not_of(' ') + 1);
        Send(Cp866ToUtf8(line) + "\n");
      }
    }
    return;
  }
  if (in_screen_) LeaveScreen();
  g_restore.handed_over = 0;
  if (show_final_screen) Send("\x1b[H\x1b[2J" + RowsAsText(Cells(), 1, CursorRow() - 1));
}

}  // namespace postrix
