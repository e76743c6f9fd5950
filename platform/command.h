// DOS command lines run on the host, as COMMAND.COM ran them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace postrix {

class Console;
class FileSystem;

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
};

// The host runner: the program is found as COMMAND.COM found it (the name as given, then with
// ".com", ".exe", ".bat", case-insensitively, in the current folder and then on PATH); a
// ".bat" file runs under /bin/sh; everything else starts directly with its words, never
// through a shell. Words holding a backslash become host paths. A program whose output is not
// redirected gets the terminal while it runs; one with its output redirected (a conversion
// tool) leaves the screen alone and gets no keyboard or error output on the terminal. A program
// that cannot be found runs nothing.
class HostCommandRunner : public CommandRunner {
 public:
  HostCommandRunner(FileSystem& fs, Console& console) : fs_(fs), console_(console) {}
  void Run(std::string_view command_line) override;
  // The host path of the program a command word names, or empty when there is none.
  std::string FindProgram(std::string_view word) const;

 private:
  FileSystem& fs_;
  Console& console_;
};

}  // namespace postrix
