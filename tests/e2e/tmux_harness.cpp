/*
 * Runs a program inside a private tmux server, types into it, and turns what the pane shows into a
 * grid of characters and colours that tests can query. Commands to the server go through
 * TmuxSession::Tmux, which is one bounded RunProcess call. Capture asks for the cursor state and
 * the screen text, and PaneScreen::Parse walks that text with a pen that ApplySgr updates. The
 * waiting methods repeat Capture or Dead until a condition holds or a deadline passes. RunProcess
 * forks the child and serves its three pipes from a single poll loop.
 */
#include "e2e/tmux_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace postrix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Applies one SGR sequence to the pen from left to right, so later codes win. An empty parameter
// counts as 0, which makes a bare ESC[m a full reset; codes not listed leave the pen alone.
// "1;33;44" ends with bold set, fg 3 and bg 4.
void ApplySgr(std::string_view params, PaneCell& pen) {
  std::vector<int> p;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = params.find_first_of(";:", start);
    std::string_view part = params.substr(start, end == std::string_view::npos ? end : end - start);
    p.push_back(part.empty() ? 0 : std::atoi(std::string(part).c_str()));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    auto extended = [&]() {  // 38/48: ;5;n or ;2;r;g;b
      // Moving i past the operands keeps them from being read as attributes of their own, such as
      // the 5 as blink.
      if (i + 2 < p.size() && p[i + 1] == 5) {
        int n = p[i + 2];
        i += 2;
        // Indexes from 16 up are shifted by 16, so that they stay apart from the terminal's own 0
        // to 15: index 196 becomes 212.
        return n < 16 ? n : 16 + n;
      }
      if (i + 4 < p.size() && p[i + 1] == 2) {
        int rgb = 0x1000000 | (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        i += 4;
        return rgb;
      }
      return kDefaultColour;
    };
    if (v == 0) {
      pen = PaneCell{};
    } else if (v == 1) {
      pen.bold = true;
    } else if (v == 4) {
      pen.underline = true;
    } else if (v == 5) {
      pen.blink = true;
    } else if (v == 7) {
      pen.reverse = true;
    } else if (v == 22) {
      pen.bold = false;
    } else if (v == 24) {
      pen.underline = false;
    } else if (v == 25) {
      pen.blink = false;
    } else if (v == 27) {
      pen.reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen.fg = v - 30;
    } else if (v == 38) {
      pen.fg = extended();
    } else if (v == 39) {
      pen.fg = kDefaultColour;
    } else if (v >= 40 && v <= 47) {
      pen.bg = v - 40;
    } else if (v == 48) {
      pen.bg = extended();
    } else if (v == 49) {
      pen.bg = kDefaultColour;
    } else if (v >= 90 && v <= 97) {
      pen.fg = 8 + v - 90;
    } else if (v >= 100 && v <= 107) {
      pen.bg = 8 + v - 100;
    }
  }
}

// Bytes in a character, judged by its first byte. A stray continuation byte counts as one, so a
// walk over the text always moves on.
std::size_t Utf8Length(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

// Reverse video swaps the colours before the lookup. Bright yellow on blue, fg 11 and bg 4, gives
// 6 + 8 for the low digit and 1 << 4 for the high one: 0x1E. Bold and blink play no part.
int PaneCell::PcAttr() const {
  int f = reverse ? bg : fg, b = reverse ? fg : bg;
  if (f < 0 || f > 15 || b < 0 || b > 15) return -1;
  return kPcColour[f & 7] + (f >= 8 ? 8 : 0) + (kPcColour[b & 7] << 4) + (b >= 8 ? 0x80 : 0);
}

// Starts from a grid of blanks, so short or missing rows read as spaces in default colours.
// Characters beyond the width are consumed but not stored, since their index would fall into the
// next row.
PaneScreen PaneScreen::Parse(std::string_view capture, int width, int height) {
  PaneScreen s;
  s.width_ = width;
  s.height_ = height;
  s.cells_.assign(static_cast<std::size_t>(width * height), PaneCell{});
  PaneCell pen;
  int row = 1, col = 1;
  std::size_t i = 0;
  while (i < capture.size() && row <= height) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      ++row, col = 1, ++i;
    } else if (c == 0x1b) {
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        // A control sequence ends at its first byte from 0x40 to 0x7E. Those ending in m change
        // the pen, the others are skipped whole; an unfinished one puts i past the end and stops
        // the loop.
        std::size_t end = i + 2;
        while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
        if (end < capture.size() && capture[end] == 'm')
          ApplySgr(capture.substr(i + 2, end - i - 2), pen);
        i = end + 1;
      } else if (i + 1 < capture.size() && capture[i + 1] == ']') {  // OSC, to BEL or ST
        std::size_t end = capture.find_first_of("\a\x1b", i + 2);
        // BEL is one byte, but ST is ESC and a backslash, hence two. Without a terminator the rest
        // of the capture is dropped.
        i = end == std::string_view::npos ? capture.size() : end + (capture[end] == '\a' ? 1 : 2);
      } else if (i + 1 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) {
        i += 3;  // character set designation
      } else {
        i += 2;
      }
    } else {
      std::size_t n = std::min(Utf8Length(c), capture.size() - i);
      if (col <= width) {
        PaneCell cell = pen;
        cell.ch = std::string(capture.substr(i, n));
        s.cells_[static_cast<std::size_t>((row - 1) * width + (col - 1))] = cell;
      }
      ++col;
      i += n;
    }
  }
  return s;
}

const PaneCell& PaneScreen::At(int row, int col) const {
  static const PaneCell outside;
  if (row < 1 || row > height_ || col < 1 || col > width_) return outside;
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (col - 1))];
}

std::string PaneScreen::Text(int row, int col, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c) out += At(row, c).ch;
  return out;
}

std::string PaneScreen::Row(int row) const {
  std::string out = Text(row, 1, width_);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// Searches from the top row down, each row at full width with its trailing blanks, so a text
// ending in spaces can match but one that runs on into the next row can't.
std::optional<std::pair<int, int>> PaneScreen::Find(std::string_view text) const {
  for (int row = 1; row <= height_; ++row) {
    std::string line = Text(row, 1, width_);
    std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    int col = 1;  // count characters, not bytes, before the match
    // With one three-byte box character before it, a match lies at byte 3; a single step of this
    // loop gives column 2.
    for (std::size_t b = 0; b < at; b += Utf8Length(static_cast<unsigned char>(line[b]))) ++col;
    return std::make_pair(row, col);
  }
  return std::nullopt;
}

std::string PaneScreen::RowAttrs(int row, int col, int length) const {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int c = col; c < col + length; ++c) {
    int a = At(row, c).PcAttr();
    out += a < 0 ? std::string("??") : std::string{hex[a >> 4], hex[a & 15]};
  }
  return out;
}

std::string PaneScreen::Dump() const {
  std::ostringstream out;
  out << "screen " << width_ << "x" << height_ << ", cursor " << cursor_row << "," << cursor_col
      << (cursor_visible ? " shown" : " hidden")
      << (alternate_screen ? ", alternate screen" : ", main screen") << "\n";
  for (int row = 1; row <= height_; ++row)
    out << (row < 10 ? " " : "") << row << "|" << Row(row) << "\n";
  return out.str();
}

// When tmux is missing, execvp fails in the child, which exits with 127, so the answer is false.
bool TmuxSession::Available() {
  return RunProcess({"tmux", "-V"}, 10s).exit_code == 0;
}

TmuxSession::TmuxSession(TmuxOptions options) : target_("e2e") {
  // The process id keeps parallel test processes apart and the counter keeps sessions within one
  // process apart, so they don't share a server.
  static std::atomic<int> counter{0};
  socket_ = "postrix-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // One tmux call carries all the commands, parted by ";" arguments. The options come before
  // new-session because the pane gets its TERM when it is created, and a program that ends at once
  // must already find remain-on-exit set.
  std::vector<std::string> args = {"start-server",
                                   ";",
                                   "set-option",
                                   "-g",
                                   "default-terminal",
                                   options.term,
                                   ";",
                                   "set-option",
                                   "-g",
                                   "remain-on-exit",
                                   "on",
                                   ";",
                                   "set-option",
                                   "-g",
                                   "status",
                                   "off",
                                   ";",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   target_,
                                   "-x",
                                   std::to_string(options.width),
                                   "-y",
                                   std::to_string(options.height)};
  // -c and -e are options of new-session, so they have to go in before the "--" that ends its
  // options.
  if (!options.cwd.empty()) args.insert(args.end(), {"-c", options.cwd});
  for (const auto& [name, value] : options.env) args.insert(args.end(), {"-e", name + "=" + value});
  args.push_back("--");
  // The default is filled in first, so that the plain shell also counts as a single argument and
  // gets the env prefix below.
  if (options.command.empty()) options.command = {"/bin/sh"};
  // One argument would be run through the shell; env runs it directly.
  if (options.command.size() == 1) options.command.insert(options.command.begin(), "/usr/bin/env");
  args.insert(args.end(), options.command.begin(), options.command.end());
  Tmux(args);
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
}

// Puts the socket in front of the command, so that it reaches this session's server. The UTF-8
// locale matters because Parse divides the output into characters by UTF-8 lead bytes. Exit status
// and error text are not handed back.
std::string TmuxSession::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  ProcessResult r = RunProcess(args, 10s, "", {{"LC_ALL", "C.UTF-8"}});
  return r.out;
}

void TmuxSession::SendKeys(std::initializer_list<std::string_view> keys) const {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  for (std::string_view k : keys) args.emplace_back(k);
  Tmux(args);
}

void TmuxSession::SendText(std::string_view text) const {
  Tmux({"send-keys", "-t", target_, "-l", std::string(text)});
}

// Takes two calls because -l holds for a whole send-keys call, where "Enter" would be typed as
// five letters.
void TmuxSession::TypeLine(std::string_view text) const {
  SendText(text);
  SendKeys({"Enter"});
}

void TmuxSession::Resize(int width, int height) const {
  Tmux({"resize-window", "-t", target_, "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string TmuxSession::Format(std::string_view format) const {
  std::string out = Tmux({"display-message", "-p", "-t", target_, std::string(format)});
  // Drops the newline that ends tmux's answer, so an unset value comes back empty, which
  // ExitStatus and ExitSignal test for.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

PaneScreen TmuxSession::Capture() const {
  // One call asks for state and screen, so the two are read back to back. The first line holds the
  // six numbers, and what follows it is the screen.
  std::string out =
      Tmux({"display-message", "-p", "-t", target_,
            "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y} #{cursor_flag} #{alternate_on}",
            ";", "capture-pane", "-p", "-e", "-N", "-t", target_});
  std::size_t eol = out.find('\n');
  std::istringstream head(out.substr(0, eol));
  // If tmux answers nothing, these values give a screen without rows, on which At finds blank
  // cells.
  int width = 0, height = 0, x = 0, y = 0, shown = 1, alternate = 0;
  head >> width >> height >> x >> y >> shown >> alternate;
  PaneScreen s = PaneScreen::Parse(
      eol == std::string::npos ? "" : std::string_view(out).substr(eol + 1), width, height);
  s.cursor_row = y + 1;
  s.cursor_col = x + 1;
  s.cursor_visible = shown != 0;
  s.alternate_screen = alternate != 0;
  return s;
}

::testing::AssertionResult TmuxSession::WaitFor(const std::function<bool(const PaneScreen&)>& ready,
                                                std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The screen is tested before the clock, so even a zero timeout looks once.
    PaneScreen s = Capture();
    if (ready(s)) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "the screen did not come within " << timeout.count() << " ms; last screen:\n"
             << s.Dump();
    }
    std::this_thread::sleep_for(10ms);  // poll interval
  }
}

::testing::AssertionResult TmuxSession::WaitForText(std::string_view text,
                                                    std::chrono::milliseconds timeout) const {
  auto r = WaitFor([&](const PaneScreen& s) { return s.Contains(text); }, timeout);
  if (!r) r << "(waiting for \"" << text << "\")";
  return r;
}

::testing::AssertionResult TmuxSession::WaitForRow(int row, std::string_view text,
                                                   std::chrono::milliseconds timeout) const {
  auto r = WaitFor([&](const PaneScreen& s) { return s.Row(row) == text; }, timeout);
  if (!r) r << "(waiting for row " << row << " to read \"" << text << "\")";
  return r;
}

::testing::AssertionResult TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (!Dead()) {
    if (Clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "the program did not end within " << timeout.count() << " ms (pane "
             << Format(
                    "dead #{pane_dead}, status #{pane_dead_status}, signal #{pane_dead_signal}, "
                    "pid #{pane_pid}")
             << "); last screen:\n"
             << Capture().Dump();
    }
    std::this_thread::sleep_for(10ms);
  }
  return ::testing::AssertionSuccess();
}

bool TmuxSession::Dead() const {
  // Status and signal are joined without a blank because an ended program has one or the other. "1
  // 4242 0" means ended with status 0; "1 4242" alone leaves status empty: ended, but with no
  // result yet.
  std::istringstream s(Format("#{pane_dead} #{pid} #{pane_dead_status}#{pane_dead_signal}"));
  int dead = 0, server = 0;
  std::string status;
  s >> dead >> server >> status;
  if (!dead) return false;
  if (!status.empty()) return true;
  // The pane's pty is closed but tmux has not reaped the program: tmux 3.3 now and then
  // misses the SIGCHLD (seen with a plain sh as well). Another SIGCHLD makes it look again.
  if (server > 0) kill(server, SIGCHLD);
  // Answering false for now makes WaitForExit ask again, so true means that a status or signal can
  // be read.
  return false;
}

// An empty result stands both for a program still running and for one ended by a signal; Dead
// tells the two apart.
std::optional<int> TmuxSession::ExitStatus() const {
  if (!Dead()) return std::nullopt;
  std::string s = Format("#{pane_dead_status}");
  if (s.empty()) return std::nullopt;  // ended by a signal
  return std::atoi(s.c_str());
}

std::optional<int> TmuxSession::ExitSignal() const {
  if (!Dead()) return std::nullopt;
  std::string s = Format("#{pane_dead_signal}");
  if (s.empty()) return std::nullopt;
  return std::atoi(s.c_str());
}

int TmuxSession::Pid() const {
  return std::atoi(Format("#{pane_pid}").c_str());
}

// Gathers output until both output streams reach end of file, and only then reaps the child. A
// child still running at the limit is killed, which leaves timed_out set, signal at SIGKILL,
// exit_code at -1 and the output read so far.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& cwd) {
  ProcessResult result;
  if (!input.empty()) signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill us
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends at exec, while the dup2 copies on 0 to 2 stay open.
  // Otherwise the program would hold the write end of its own input and never see that input end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // 127 reports both a folder that can't be entered and a program that can't be started.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    // An ignored signal stays ignored across exec, so the default is put back before the program
    // starts.
    signal(SIGPIPE, SIG_DFL);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop the child's ends: with out[1] still open here, read would never meet end
  // of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Non-blocking, so a large input can't stall the loop while the child waits for its output to be
  // read.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty()) close(in[1]), in[1] = -1;
  const auto deadline = Clock::now() + timeout;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    // poll skips negative descriptors, so a closed stream keeps its slot and the indexes used
    // below stay fixed.
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {in[1], POLLOUT, 0}};
    // After a timeout or an interrupting signal the loop goes back to the deadline check.
    if (poll(fds, 3, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      // POLLHUP can come without POLLIN; the read then returns 0 and marks the stream as closed.
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        (k == 0 ? out_open : err_open) = false;
      }
    }
    // POLLERR means that the child's end is closed; the write then fails and the pipe is given up.
    // Closing after the last byte tells the child that its input has ended.
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace postrix::e2e
