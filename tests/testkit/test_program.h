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
#include "textui/program.h"

namespace postrix::testkit {

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "postrix-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Host(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file (folders made as needed), bytes exactly as given.
  void Write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::path f = Host(rel);
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << bytes;
  }
  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(Host(rel)); }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& rel) const { return std::filesystem::exists(Host(rel)); }

 private:
  std::string path_;
};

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
