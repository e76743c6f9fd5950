// A program context for tests: the virtual console, a temp program folder, a command runner
// that records what it is asked to run, and the fake clock.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"

namespace postrix::testkit {

// Records each command line and the host folder it was run in; `action` may act it out.
class RecordingRunner : public CommandRunner {
 public:
  explicit RecordingRunner(const FileSystem& fs) : fs_(fs) {}
  void Run(std::string_view command_line) override {
    lines.emplace_back(command_line);
    folders.push_back(fs_.CurrentDir());
    if (action) action(std::string(command_line));
  }
  std::vector<std::string> lines;
  std::vector<std::string> folders;
  std::function<void(const std::string&)> action;

 private:
  const FileSystem& fs_;
};

struct TestProgram {
  TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  RecordingRunner runner{fs};
  FakeClock clock{LocalTime{2026, 12, 22, 14, 0, 0, 2, 180}};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
};

}  // namespace postrix::testkit
