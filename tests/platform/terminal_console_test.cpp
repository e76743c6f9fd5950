// The terminal backend on a pseudo-terminal of its own: what it sets, sends and reads.
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

namespace postrix {
namespace {

using std::chrono::steady_clock;

class Pty {
 public:
  Pty(int cols = 80, int rows = 25) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) std::abort();
    Resize(cols, rows);
  }
  ~Pty() {
    close(slave_);
    close(master_);
  }
  int slave() const { return slave_; }

  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Type(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }
  // What the program sent, read until `marker` has come (at most ten seconds); the marker is
  // consumed, and the bytes before it are answered.
  std::string ReadUntil(std::string_view marker) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (buffer_.find(marker) == std::string::npos && steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t at = buffer_.find(marker);
    if (at == std::string::npos) {
      ADD_FAILURE() << "never sent: " << marker;
      return std::exchange(buffer_, "");
    }
    std::string before = buffer_.substr(0, at);
    buffer_.erase(0, at + marker.size());
    return before;
  }
  bool Canonical() const {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string buffer_;
};

TerminalOptions On(const Pty& pty, const char* term = "xterm") {
  TerminalOptions o;
  o.input_fd = o.output_fd = pty.slave();
  o.term = term;
  return o;
}

// The console's Beep (BEL) is the marker that ends what a step sent.
constexpr std::string_view kBel = "\a";

TEST(TerminalConsole, RawModeAndAlternateScreenUntilRestore) {
  Pty pty;
  {
    TerminalConsole con(On(pty));
    EXPECT_TRUE(con.Interactive());
    EXPECT_FALSE(pty.Canonical());
    con.Beep();
    EXPECT_EQ(pty.ReadUntil(kBel), "\x1b[?1049h\x1b[?7l\x1b[?2004h");
    con.Restore(false);
    EXPECT_TRUE(pty.Canonical());
    con.Restore(true);  // once only
    con.Beep();
    EXPECT_EQ(pty.ReadUntil(kBel), "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?2004l\x1b[0 q\x1b[?1049l");
  }
  EXPECT_TRUE(pty.Canonical());
}

TEST(TerminalConsole, DestructionRestoresTheTerminal) {
  Pty pty;
  { TerminalConsole con(On(pty)); }
  EXPECT_TRUE(pty.Canonical());
  EXPECT_NE(pty.ReadUntil("\x1b[?1049l"), "\x1b[?1049l");
}

TEST(TerminalConsole, SendsOnlyTheChangedCells) {
  Pty pty;
  TerminalConsole con(On(pty));
  con.SetCursorVisible(false);
  con.WaitForKey(0);  // the first frame: every cell
  con.Beep();
  EXPECT_NE(pty.ReadUntil(kBel).find("\x1b[0m\x1b[2J"), std::string::npos);
  con.At(10, 20).ch = 'X';
  con.KeyWaiting();
  con.Beep();
  EXPECT_EQ(pty.ReadUntil(kBel), "\x1b[10;20HX");
  con.KeyWaiting();
  con.Beep();
  EXPECT_EQ(pty.ReadUntil(kBel), "");
}

TEST(TerminalConsole, KeysAreDecodedAndShiftIsThatOfTheLastKey) {
  Pty pty;
  TerminalConsole con(On(pty));
  pty.Type("\x1b[A\xd0\x90\x1b[2;2~q");
  EXPECT_EQ(con.ReadKeyRaw(), (Key{0, 72, false}));
  EXPECT_EQ(con.ReadKeyRaw(), (Key{0x80, 0, false}));
  EXPECT_EQ(con.ReadKeyRaw(), (Key{0, 82, true}));
  EXPECT_TRUE(con.ShiftDown());
  EXPECT_EQ(con.ReadKeyRaw(), (Key{'q', 0, false}));
  EXPECT_FALSE(con.ShiftDown());
}

TEST(TerminalConsole, LoneEscIsTheEscKeyAfterTheTimeout) {
  Pty pty;
  TerminalOptions o = On(pty);
  o.esc_timeout_ms = 30;
  TerminalConsole con(o);
  pty.Type("\x1b");
  const auto start = steady_clock::now();
  EXPECT_EQ(con.ReadKeyRaw(), (Key{27, 0, false}));
  EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(TerminalConsole, WaitForKeyAndDiscardKeys) {
  Pty pty;
  TerminalConsole con(On(pty));
  EXPECT_FALSE(con.WaitForKey(20));
  pty.Type("abc");
  EXPECT_TRUE(con.WaitForKey(2000));
  con.DiscardKeys();
  EXPECT_FALSE(con.KeyWaiting());
  pty.Type("d");
  EXPECT_EQ(con.ReadKeyRaw().ch, 'd');
}

TEST(TerminalConsole, SmallTerminalShowsANoticeUntilResized) {
  Pty pty(60, 20);
  TerminalConsole con(On(pty));
  con.Write("Hello");
  con.KeyWaiting();
  con.Beep();
  std::string notice = pty.ReadUntil(kBel);
  EXPECT_NE(notice.find("POSTRIX needs 80 x 25, the terminal has 60 x 20"), std::string::npos);
  EXPECT_EQ(notice.find("Hello"), std::string::npos);
  pty.Resize(100, 30);
  raise(SIGWINCH);
  con.KeyWaiting();
  con.Beep();
  std::string repaint = pty.ReadUntil(kBel);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("\x1b[H\x1b[0;37;40mHello"), std::string::npos)
      << repaint;  // top-left corner
}

// An 80 x 24 terminal that takes the window-size request (as xterm does) grows to 25 rows and
// shows the screen; no notice comes in between.
TEST(TerminalConsole, TerminalOfTwentyFourRowsIsAskedForTwentyFive) {
  Pty pty(80, 24);
  TerminalConsole con(On(pty));
  std::thread terminal([&] {
    pty.ReadUntil("\x1b[8;25;80t");
    pty.Resize(80, 25);
    kill(getpid(), SIGWINCH);
  });
  con.Write("Hello");
  con.KeyWaiting();
  terminal.join();
  con.Beep();
  std::string shown = pty.ReadUntil(kBel);
  EXPECT_NE(shown.find("Hello"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("POSTRIX needs"), std::string::npos) << shown;
}

// A terminal that refuses is asked once for its size, not at every key.
TEST(TerminalConsole, RefusedSizeRequestIsNotRepeated) {
  Pty pty(100, 24);
  TerminalConsole con(On(pty));
  con.KeyWaiting();
  con.KeyWaiting();
  con.Beep();
  std::string sent = pty.ReadUntil(kBel);
  const std::string request = "\x1b[8;25;100t";  // the columns it has are kept
  ASSERT_NE(sent.find(request), std::string::npos) << sent;
  EXPECT_EQ(sent.find(request, sent.find(request) + 1), std::string::npos) << "asked once";
  EXPECT_NE(sent.find("The terminal did not take the request for 80 x 25"), std::string::npos);
}

// Bracketed paste is on while the program has the screen; a paste survives the discarding
// of keys typed ahead for a text field, which a key typed before it does not.
TEST(TerminalConsole, PasteIsKeptWhenKeysTypedAheadAreDiscarded) {
  Pty pty;
  {
    TerminalConsole con(On(pty));
    con.Beep();
    EXPECT_NE(pty.ReadUntil(kBel).find("\x1b[?2004h"), std::string::npos);
    pty.Type("q\x1b[200~ab\r\n\x1b[A\x1b[201~");
    while (!con.KeyWaiting()) {
    }
    con.DiscardKeys(true);  // as a text field asks
    std::string got;
    for (int i = 0; i < 3; ++i) {
      Key k = con.ReadKeyRaw();
      EXPECT_TRUE(k.pasted);
      got += static_cast<char>(k.ch);
    }
    EXPECT_EQ(got, "ab\r");
    EXPECT_FALSE(con.KeyWaiting()) << "the ESC [ A inside the paste was no key";
    pty.Type("\x1b[A");  // after the paste: the Up key again
    Key up = con.ReadKeyRaw();
    EXPECT_EQ(up.scan, 72);
    EXPECT_FALSE(up.pasted);
    // Where no text is taken (a countdown, a box) a paste is dropped like keys typed ahead, so
    // it cannot cut every later wait short.
    pty.Type("\x1b[200~xyz\x1b[201~");
    while (!con.KeyWaiting()) {
    }
    con.DiscardKeys();
    EXPECT_FALSE(con.KeyWaiting());
    con.Restore(false);
  }
  EXPECT_NE(pty.ReadUntil("\x1b[?1049l").find("\x1b[?2004l"), std::string::npos)
      << "bracketed paste is off again";
}

TEST(TerminalConsole, HandOverGivesTheTerminalBackAndTakeBackRepaints) {
  Pty pty;
  TerminalConsole con(On(pty));
  con.Write("Menu");
  con.Present();
  con.HandOver();
  EXPECT_TRUE(pty.Canonical());
  con.Beep();
  EXPECT_NE(pty.ReadUntil(kBel).find("\x1b[?1049l"), std::string::npos);
  con.TakeBack();
  EXPECT_FALSE(pty.Canonical());
  con.Beep();
  std::string back = pty.ReadUntil(kBel);
  EXPECT_EQ(back.find("\x1b[?1049h"), 0u);
  EXPECT_NE(back.find("Menu"), std::string::npos);
}

TEST(TerminalConsole, FinalScreenStaysOnTheMainScreen) {
  Pty pty;
  TerminalConsole con(On(pty));
  con.ClearScreen();
  con.SetCursor(1, 7);
  con.Write("Banner");
  con.SetCursor(2, 1);
  con.Write("Contact");
  con.SetCursor(3, 1);
  con.Restore(true);
  con.Beep();
  std::string out = pty.ReadUntil(kBel);
  std::string tail = out.substr(out.rfind("\x1b[?1049l") + 8);
  // The terminal is back in cooked mode, whose output processing adds a CR before each LF.
  EXPECT_EQ(tail,
            "\x1b[H\x1b[2J\x1b[39;49m      Banner\x1b[0m\r\r\n\x1b[39;49mContact\x1b[0m\r\r\n");
}

TEST(TerminalConsole, SignalsRestoreTheTerminalAndStillEndTheProcess) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalConsole con(On(pty));
      con.Present();
      raise(sig);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    }
    EXPECT_TRUE(pty.Canonical());
    pty.ReadUntil("\x1b[?1049l");
  }
}

// A console whose output goes into a pipe (standard input as it is): no terminal.
TerminalOptions ToPipe(int write_fd) {
  TerminalOptions o;
  o.input_fd = 0;
  o.output_fd = write_fd;
  o.term = "xterm";
  return o;
}

// Closes the pipe's write end and answers everything written into it.
std::string DrainPipe(int fds[2]) {
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  return out;
}

TEST(TerminalConsole, WithoutATerminalOnlyTeletypeTextIsWritten) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    TerminalConsole con(ToPipe(fds[1]));
    EXPECT_FALSE(con.Interactive());
    EXPECT_FALSE(con.KeyWaiting());
    EXPECT_EQ(con.ReadKeyRaw(), (Key{13, 0, false}));
    EXPECT_FALSE(con.WaitForKey(0));
    con.SetColors(14, 1);
    con.ClearScreen();
    con.WriteLine("Importing \x8c\xa8\xe0");  // "Мир"
    con.Beep();
    con.Present();
    con.Write("unfinished");
  }
  const std::string out = DrainPipe(fds);
  EXPECT_EQ(out, "Importing Мир\nunfinished\n");
}

// An unattended run: progress lines as teletype text, then the exit screen drawn into the
// cleared cells; the exit screen ends the output, and teletype text is never printed twice.
TEST(TerminalConsole, WithoutATerminalTheExitScreenEndsTheOutput) {
  for (bool cleared : {true, false}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
      TerminalConsole con(ToPipe(fds[1]));
      con.WriteLine("Sending mail");
      if (cleared) con.ClearScreen();
      const std::string banner = "[BANNER]";
      for (std::size_t i = 0; i < banner.size(); ++i) {
        con.At(1, 7 + static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(banner[i]), 7};
      }
      con.At(2, 1) = Cell{0x8c, 7};  // "М"
      con.SetCursor(3, 1);
      con.Restore(true);
    }
    const std::string out = DrainPipe(fds);
    EXPECT_EQ(out, cleared ? "Sending mail\n      [BANNER]\nМ\n" : "Sending mail\n");
  }
}

TEST(TerminalConsole, OutputReaderGoneDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // as when the output is piped into `head`, which has ended
  TerminalOptions o = ToPipe(fds[1]);
  {
    TerminalConsole con(o);
    con.WriteLine("first");  // SIGPIPE here would end the test binary
    con.WriteLine("second");
  }
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  close(fds[1]);
}

}  // namespace
}  // namespace postrix
