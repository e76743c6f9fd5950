// DOS command lines run on the host, as COMMAND.COM ran them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace postrix {

class Console;
class FileSystem;

namespace tools {
class ToolFiles;
}

// A command line split into its program word, argument words and redirections.
struct ParsedCommand {
  std::vector<std::string> words;  // words[0] is the program as written
  std::string stdout_path;         // DOS path after ">" or ">>", empty when none
  bool append = false;             // ">>"
  std::string stdin_path;          // DOS path after "<", empty when none
};

// Splits a DOS command line: words are separated by blanks and tabs, a double-quoted part
// keeps its blanks, and ">", ">>" and "<" (with or without a blank before the path) redirect.
ParsedCommand ParseCommandLine(std::string_view line);

// Runs command lines and waits for them; the exit status is never looked at.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual void Run(std::string_view command_line) = 0;
  // Run with a time limit: a program started as a process that still runs after `seconds` is
  // stopped (SIGTERM, SIGKILL 5 seconds later); false when it was. A runner that cannot stop
  // what it runs runs it as Run does.
  virtual bool RunWithin(std::string_view command_line, int /*seconds*/) {
    Run(command_line);
    return true;
  }
  // The mark (InProcessPrograms) of the program that the command word `word` names when Run
  // would call it in this process; null when it would start as a process or names none. A
  // caller that knows what the marked program does may do it itself on files held in memory.
  virtual const std::string* InProcessMark(std::string_view /*word*/) { return nullptr; }
};

// What a program called in the runner's own process gets: what it would get as a process.
struct InProcessCall {
  std::string program;            // host path of the program file that was found
  std::vector<std::string> args;  // the argument words, as the process would get them
  std::string folder;             // host path of the current folder
  int out = 1;                    // standard output and error, open while the call runs
  int err = 2;
  tools::ToolFiles* files = nullptr;  // the files as the runner's file system has them
};
// A program's code as the runner calls it; answers the exit status (never looked at).
using InProcessMain = std::function<int(const InProcessCall&)>;

// The programs a runner may call in its own process instead of starting them, each known by
// its mark: a byte string that its program file carries. A file is taken for a program when
// it carries that program's mark and no other mark of the set; every other file (a user's
// own converter put in the same place, a script) runs as a process.
class InProcessPrograms {
 public:
  void Add(std::string mark, InProcessMain main);
  bool Empty() const { return programs_.empty(); }
  // The program whose mark `file` (a program file's bytes) carries, or null.
  const InProcessMain* Recognise(std::string_view file) const;
  // The mark of a program of the set (as Recognise answers it), or null.
  const std::string* MarkOf(const InProcessMain* main) const;

 private:
  std::deque<std::pair<std::string, InProcessMain>> programs_;  // stable addresses
};

// Set to anything but "" or "0", this environment variable makes the host runner start every
// program as a process, its own tools included.
inline constexpr const char* kToolsAsProcessesVariable = "POSTRIX_TOOLS_AS_PROCESSES";

// The host runner: the program is found as COMMAND.COM found it (the name as given, then with
// ".com", ".exe", ".bat", case-insensitively, in the current folder and then on PATH); a
// ".bat" file runs under /bin/sh; everything else starts directly with its words, never
// through a shell. Words holding a backslash become host paths. A program whose output is not
// redirected gets the terminal while it runs; one with its output redirected (a conversion
// tool) leaves the screen alone and gets no keyboard or error output on the terminal. A program
// that cannot be found runs nothing.
// A program file that `in_process` recognises is not started: its code is called in this
// process with the same words, folder and redirections, so the same files come out. That
// saves a process start per tool call; kToolsAsProcessesVariable turns it off. Such a call
// sees the files held in memory (FileSystem::KeepInMemory), its redirections included; before
// a program starts as a process, they are written out to the disk, where it looks for them.
class HostCommandRunner : public CommandRunner {
 public:
  HostCommandRunner(FileSystem& fs, Console& console,
                    const InProcessPrograms* in_process = nullptr);
  HostCommandRunner(const HostCommandRunner&) = delete;
  HostCommandRunner& operator=(const HostCommandRunner&) = delete;
  ~HostCommandRunner() override;
  void Run(std::string_view command_line) override;
  bool RunWithin(std::string_view command_line, int seconds) override;
  // Found as Run finds the program (FindProgram, then InProcess without a further look).
  const std::string* InProcessMark(std::string_view word) override;
  // The host path of the program a command word names, or empty when there is none.
  std::string FindProgram(std::string_view word) const;
  // The in-process code for the program file at `host_path`, or null when it runs as a
  // process. The answer is kept for as long as the file stays the same (watched through the
  // file system's folder-change notices, else compared by its identity, size and times).
  // `look` false: right after FindProgram, whose look at the folder changes is enough.
  const InProcessMain* InProcess(const std::string& host_path, bool look = true);

 private:
  // What was learnt about one program file, and the file's state when it was learnt.
  struct Known {
    unsigned long long device = 0, inode = 0, size = 0;
    long long changed_sec = 0, changed_nsec = 0, modified_sec = 0, modified_nsec = 0;
    const InProcessMain* main = nullptr;
  };

  // FindProgram's search itself; `searched` gets the host folders it looked in.
  std::string SearchProgram(std::string_view word, const char* path,
                            std::vector<std::string>& searched) const;

  FileSystem& fs_;
  Console& console_;
  const InProcessPrograms* in_process_;
  std::unordered_map<std::string, Known> known_;
  // Moves what an in-process call wrote to held_out_ into `bytes` (false when it wrote
  // nothing) and empties it for the next call.
  bool TakeHeldOutput(std::string& bytes);

  int null_out_ = -1;      // the null device, for in-process calls that write to "nul"
  int held_out_ = -1;      // an unnamed memory file, for in-process output to a held file
  int limit_seconds_ = 0;  // RunWithin's limit while it runs; 0: none
  bool stopped_ = false;   // RunWithin's program was stopped at the limit
};

}  // namespace postrix
