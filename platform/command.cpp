// DOS command lines run on the host.
//
// Choices made where COMMAND.COM and the host differ:
// - "|" pipes and "&&" are not special: they are ordinary characters of a word.
// - Of several redirections of the same stream the last one counts; a ">" or "<" without a
//   path is ignored.
// - A program that cannot be found, or a redirection file that cannot be opened, runs
//   nothing and reports nothing (the callers judge success by the files left on disk); in
//   that case no redirection file is created either.
// - A candidate program must be a regular file the user may execute (a ".bat" file: read);
//   other files of the same name are passed over.
// - While the program runs, SIGINT and SIGQUIT are ignored by this process (as system()
//   does), so Ctrl+C at the terminal stops the program but not the gateway; the program
//   itself starts with every signal at its default and none blocked. A program called in
//   this process has no process of its own to stop, so there Ctrl+C acts as at any other
//   moment.
// - A program is recognised for in-process calls by reading its file once; the answer is
//   kept while the file is not written, moved or changed in its attributes and no name in its
//   folder comes or goes (all seen in the file system's folder-change notices, so a call does
//   not look at the file), and where no notices can be had, while the file's identity, size
//   and times stay the same. Files over 64 MiB and
//   ".bat" files always run as processes. An exception out of an in-process call ends that
//   call only, as a crash would end a process.
#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

#include "platform/console.h"
#include "platform/files.h"

namespace postrix {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

char FoldAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (FoldAscii(s[s.size() - tail.size() + i]) != FoldAscii(tail[i])) return false;
  }
  return true;
}

bool IsBatch(std::string_view host_path) {
  return EndsWithNoCase(host_path, ".bat");
}

// The folder of a host path.
std::string HostFolder(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : host_path.substr(0, slash);
}

bool Runnable(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(host_path.c_str(), IsBatch(host_path) ? R_OK : X_OK) == 0;
}

// Reads one word from `pos`: blanks before it are skipped; it ends at a blank or a
// redirection outside quotes. Answers false when no word starts there.
bool ReadWord(std::string_view line, std::size_t& pos, std::string& word) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  bool started = false;
  bool quoted = false;
  while (pos < line.size()) {
    char c = line[pos];
    if (!quoted && (IsBlank(c) || c == '>' || c == '<')) break;
    ++pos;
    started = true;
    if (c == '"') {
      quoted = !quoted;
    } else {
      word.push_back(c);
    }
  }
  return started;
}

class OpenFd {
 public:
  OpenFd() = default;
  OpenFd(const OpenFd&) = delete;
  OpenFd& operator=(const OpenFd&) = delete;
  ~OpenFd() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
};

// Hands the terminal to the program for as long as it runs.
class TerminalHandOver {
 public:
  TerminalHandOver(Console& console, bool on) : console_(console), on_(on) {
    if (on_) console_.HandOver();
  }
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;
  ~TerminalHandOver() {
    if (on_) console_.TakeBack();
  }

 private:
  Console& console_;
  bool on_;
};

// Ignores the terminal's interrupt signals in this process while the program runs.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
  ~InterruptsIgnored() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Waits for `pid`, at most `limit_seconds` when that is above 0: then it is stopped (SIGTERM,
// SIGKILL 5 seconds later) and `*stopped` set.
void WaitWithin(pid_t pid, int limit_seconds, bool* stopped) {
  int status = 0;
  if (limit_seconds <= 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  using Steady = std::chrono::steady_clock;
  auto deadline = Steady::now() + std::chrono::seconds(limit_seconds);
  bool termed = false;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    if (Steady::now() >= deadline) {
      if (termed) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
      }
      ::kill(pid, SIGTERM);
      if (stopped != nullptr) *stopped = true;
      termed = true;
      deadline = Steady::now() + std::chrono::seconds(5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Starts `argv` in folder `cwd` with the given standard input, output and error (-1:
// inherited) and waits for it to end (within `limit_seconds`, see WaitWithin).
void SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd, int in_fd,
                  int out_fd, int err_fd, int limit_seconds = 0, bool* stopped = nullptr) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;  // nothing could be started; the caller sees no result files
  WaitWithin(pid, limit_seconds, stopped);
}

bool ForcedProcesses() {
  const char* value = std::getenv(kToolsAsProcessesVariable);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

// Reads the whole open file `fd` of `size` bytes.
bool ReadAllOf(int fd, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void InProcessPrograms::Add(std::string mark, InProcessMain main) {
  programs_.emplace_back(std::move(mark), std::move(main));
}

const InProcessMain* InProcessPrograms::Recognise(std::string_view file) const {
  const InProcessMain* found = nullptr;
  for (const auto& [mark, main] : programs_) {
    if (mark.empty() || file.find(mark) == std::string_view::npos) continue;
    if (found != nullptr) return nullptr;  // two programs' marks: not one of ours
    found = &main;
  }
  return found;
}

const std::string* InProcessPrograms::MarkOf(const InProcessMain* main) const {
  for (const auto& [mark, program] : programs_) {
    if (&program == main) return &mark;
  }
  return nullptr;
}

HostCommandRunner::HostCommandRunner(FileSystem& fs, Console& console,
                                     const InProcessPrograms* in_process)
    : fs_(fs),
      console_(console),
      in_process_(in_process != nullptr && !in_process->Empty() && !ForcedProcesses() ? in_process
                                                                                      : nullptr) {}

HostCommandRunner::~HostCommandRunner() {
  if (null_out_ >= 0) ::close(null_out_);
  if (held_out_ >= 0) ::close(held_out_);
}

bool HostCommandRunner::TakeHeldOutput(std::string& bytes) {
  const off_t size = ::lseek(held_out_, 0, SEEK_END);
  if (size == 0) return false;
  const bool read = size > 0 && ::lseek(held_out_, 0, SEEK_SET) == 0 &&
                    ReadAllOf(held_out_, static_cast<std::size_t>(size), bytes);
  if (::ftruncate(held_out_, 0) != 0 || ::lseek(held_out_, 0, SEEK_SET) != 0) {
    ::close(held_out_);  // made anew at the next call
    held_out_ = -1;
  }
  return read;
}

const InProcessMain* HostCommandRunner::InProcess(const std::string& host_path, bool look) {
  static constexpr std::size_t kLargest = 64u << 20;
  if (in_process_ == nullptr || IsBatch(host_path)) return nullptr;
  // Kept while neither the file nor a name in its folder has changed: no look at the file.
  std::string question = "in process";
  question += '\0';
  question += host_path;
  auto kept = known_.find(host_path);
  if (kept != known_.end() && fs_.KeptAnswer(question, look)) return kept->second.main;
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  Known now;
  now.device = st.st_dev;
  now.inode = st.st_ino;
  now.size = static_cast<unsigned long long>(st.st_size);
  now.changed_sec = st.st_ctim.tv_sec;
  now.changed_nsec = st.st_ctim.tv_nsec;
  now.modified_sec = st.st_mtim.tv_sec;
  now.modified_nsec = st.st_mtim.tv_nsec;
  auto it = known_.find(host_path);
  if (it != known_.end()) {
    const Known& k = it->second;
    if (k.device == now.device && k.inode == now.inode && k.size == now.size &&
        k.changed_sec == now.changed_sec && k.changed_nsec == now.changed_nsec &&
        k.modified_sec == now.modified_sec && k.modified_nsec == now.modified_nsec) {
      fs_.KeepAnswer(question, "", {HostFolder(host_path)}, host_path, st);
      return k.main;
    }
  }
  // Read through a descriptor whose file is the one just looked at: a file changed in the
  // meantime is learnt under its new state, or not at all.
  OpenFd file;
  file.fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat opened {};
  if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev || opened.st_size != st.st_size ||
      opened.st_mtim.tv_nsec != st.st_mtim.tv_nsec || opened.st_mtim.tv_sec != st.st_mtim.tv_sec) {
    return nullptr;
  }
  std::string bytes;
  if (now.size <= kLargest && ReadAllOf(file.fd, now.size, bytes)) {
    now.main = in_process_->Recognise(bytes);
  }
  known_[host_path] = now;
  fs_.KeepAnswer(question, "", {HostFolder(host_path)}, host_path, st);
  return now.main;
}

ParsedCommand ParseCommandLine(std::string_view line) {
  ParsedCommand cmd;
  std::size_t pos = 0;
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    if (line[pos] == '>') {
      bool append = pos + 1 < line.size() && line[pos + 1] == '>';
      pos += append ? 2 : 1;
      std::string path;
      if (ReadWord(line, pos, path) && !path.empty()) {
        cmd.stdout_path = path;
        cmd.append = append;
      }
    } else if (line[pos] == '<') {
      ++pos;
      std::string path;
      if (ReadWord(line, pos, path) && !path.empty()) cmd.stdin_path = path;
    } else {
      std::string word;
      if (ReadWord(line, pos, word)) cmd.words.push_back(word);
    }
  }
  return cmd;
}

// The answer is kept (FileSystem::KeepAnswer) for as long as no name comes or goes in the
// folders that were searched, from the current folder on, so a tool called a dozen times per
// mail is not looked for anew each time.
std::string HostCommandRunner::FindProgram(std::string_view word) const {
  if (word.empty()) return {};
  const char* path = std::getenv("PATH");
  std::string question = "program";
  question += '\0';
  question += fs_.CurrentDir();
  question += '\0';
  question += word;
  question += '\0';
  if (path != nullptr) question += path;
  if (std::optional<std::string> kept = fs_.KeptAnswer(question)) return *kept;
  std::vector<std::string> searched;
  std::string found = SearchProgram(word, path, searched);
  fs_.KeepAnswer(question, found, searched);
  return found;
}

std::string HostCommandRunner::SearchProgram(std::string_view word, const char* path,
                                             std::vector<std::string>& searched) const {
  static constexpr std::string_view kSuffixes[] = {"", ".com", ".exe", ".bat"};
  // The folders from the current one down to `host`'s, or `host`'s alone outside it.
  auto search_in = [&](const std::string& host) {
    const std::string& cwd = fs_.CurrentDir();
    std::string dir = host.substr(0, host.rfind('/'));
    std::vector<std::string> chain;
    const std::string prefix = cwd == "/" ? "/" : cwd + "/";
    while (dir.size() > cwd.size() && dir.starts_with(prefix)) {
      chain.push_back(dir);
      dir.resize(dir.rfind('/'));
    }
    if (dir == cwd || chain.empty()) chain.push_back(dir.empty() ? "/" : dir);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (std::find(searched.begin(), searched.end(), *it) == searched.end()) {
        searched.push_back(*it);
      }
    }
  };
  for (std::string_view suffix : kSuffixes) {
    std::string host = fs_.Resolve(std::string(word) + std::string(suffix));
    search_in(host);
    if (Runnable(host)) return host;
  }
  // Only a bare name is looked for on PATH.
  if (word.find_first_of("\\/:") != std::string_view::npos) return {};
  if (path == nullptr) return {};
  std::string_view dirs = path;
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = fs_.CurrentDir();  // an empty entry is the current folder
    for (std::string_view suffix : kSuffixes) {
      std::string host = fs_.Resolve(dir + "/" + std::string(word) + std::string(suffix));
      search_in(host);
      if (Runnable(host)) return host;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

bool HostCommandRunner::RunWithin(std::string_view command_line, int seconds) {
  limit_seconds_ = seconds;
  stopped_ = false;
  try {
    Run(command_line);
  } catch (...) {
    limit_seconds_ = 0;
    throw;
  }
  limit_seconds_ = 0;
  return !stopped_;
}

const std::string* HostCommandRunner::InProcessMark(std::string_view word) {
  if (in_process_ == nullptr) return nullptr;
  const std::string program = FindProgram(word);
  if (program.empty()) return nullptr;
  return in_process_->MarkOf(InProcess(program, false));
}

void HostCommandRunner::Run(std::string_view command_line) {
  ParsedCommand cmd = ParseCommandLine(command_line);
  if (cmd.words.empty()) return;
  std::string program = FindProgram(cmd.words[0]);
  if (program.empty()) return;

  const InProcessMain* own = InProcess(program, false);
  if (own == nullptr) {
    try {
      fs_.WriteOutMemoryFiles();
    } catch (const std::exception&) {
      // A file that cannot be written out is missing for the program, as a failed tool's
      // result would be.
    }
  }

  std::vector<std::string> args;
  for (std::size_t i = 1; i < cmd.words.size(); ++i) {
    const std::string& w = cmd.words[i];
    args.push_back(w.find('\\') != std::string::npos ? fs_.Resolve(w) : w);
  }

  // A redirection to or from a file held in memory goes through an unnamed memory file.
  const bool held_in =
      own != nullptr && !cmd.stdin_path.empty() && fs_.HeldInMemory(cmd.stdin_path);
  const bool held_out =
      own != nullptr && !cmd.stdout_path.empty() && fs_.HeldInMemory(cmd.stdout_path);
  OpenFd in, out;
  bool to_null = false;
  if (held_in) {
    in.fd = ::memfd_create("postrix-in", MFD_CLOEXEC);
    std::string bytes;
    try {
      bytes = fs_.ReadAll(cmd.stdin_path);
    } catch (const std::exception&) {
      return;  // as a missing input file stops the command
    }
    if (in.fd < 0 ||
        ::write(in.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(in.fd, 0, SEEK_SET) != 0) {
      return;
    }
  } else if (!cmd.stdin_path.empty()) {
    in.fd = ::open(fs_.Resolve(cmd.stdin_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) return;
  }
  if (held_out) {
    // One unnamed memory file for every such call, emptied after each.
    if (held_out_ < 0) held_out_ = ::memfd_create("postrix-out", MFD_CLOEXEC);
    if (held_out_ < 0) return;
    try {
      // Created (or emptied) before the program runs, as the shell does.
      if (cmd.append) {
        fs_.AppendText(cmd.stdout_path).Close();
      } else {
        fs_.WriteAll(cmd.stdout_path, "");
      }
    } catch (const std::exception&) {
      return;
    }
  } else if (!cmd.stdout_path.empty()) {
    const std::string target = fs_.Resolve(cmd.stdout_path);
    if (own != nullptr && target == "/dev/null") {
      // ">nul" of a tool called in process, a few times per mail: one descriptor kept open.
      if (null_out_ < 0) null_out_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null_out_ < 0) return;
      to_null = true;
    } else {
      int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (cmd.append ? O_APPEND : O_TRUNC);
      out.fd = ::open(target.c_str(), flags, 0666);
      if (out.fd < 0) return;
    }
  }

  // A program whose output is redirected (the conversion tools, "... >nul") does not use the
  // terminal: the screen stays as it is, and the program gets no keys and cannot write over
  // the screen. Every other program gets the terminal for as long as it runs.
  bool hand_over = console_.Interactive() && cmd.stdout_path.empty();
  OpenFd quiet_err;
  if (console_.Interactive() && !hand_over) {
    if (in.fd < 0) in.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    quiet_err.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  TerminalHandOver handover(console_, hand_over);
  if (own != nullptr) {
    InProcessCall call{program,
                       std::move(args),
                       fs_.CurrentDir(),
                       to_null       ? null_out_
                       : held_out    ? held_out_
                       : out.fd >= 0 ? out.fd
                                     : 1,
                       quiet_err.fd >= 0 ? quiet_err.fd : 2,
                       &fs_.ToolFileAccess()};
    try {
      (*own)(call);
      if (held_out) {
        // What the program wrote goes into the held file.
        std::string bytes;
        if (TakeHeldOutput(bytes)) {
          TextWriter w = fs_.AppendText(cmd.stdout_path);
          w.Write(bytes);
          w.Close();
        }
      }
    } catch (const std::exception&) {
      // The call failed as a crashed process would: the caller sees no result files.
      std::string dropped;
      if (held_out) TakeHeldOutput(dropped);
    }
    return;
  }
  std::vector<std::string> argv;
  if (IsBatch(program)) argv.push_back("/bin/sh");
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  InterruptsIgnored interrupts;
  SpawnAndWait(argv, fs_.CurrentDir(), in.fd, out.fd, quiet_err.fd, limit_seconds_, &stopped_);
}

}  // namespace postrix
