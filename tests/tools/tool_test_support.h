// Helpers for the tool tests: temp folders, running the built tools and python3 (the
// independent implementation the results are compared with).
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace postrix::tools::testing {

using testkit::TempDir;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A word quoted for /bin/sh.
inline std::string Quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline std::string ToolPath(const std::string& tool) {
  return std::string(POSTRIX_BIN_DIR) + "/" + tool;
}

// Runs `program` with `args` in `folder`; stdout and stderr go to files beside the folder's
// contents only when asked (empty: discarded). Returns the exit status, -1 when it died.
inline int Run(const std::string& folder, const std::string& program,
               const std::vector<std::string>& args, const std::string& stderr_path = "") {
  std::string command = "cd " + Quote(folder) + " && " + Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command +=
      " >/dev/null 2>" + (stderr_path.empty() ? std::string("/dev/null") : Quote(stderr_path));
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunTool(const std::string& folder, const std::string& tool,
                   const std::vector<std::string>& args, const std::string& stderr_path = "") {
  return Run(folder, ToolPath(tool), args, stderr_path);
}

inline bool HavePython() {
  return std::system("python3 -c pass >/dev/null 2>&1") == 0;
}

// Runs a python3 script in `folder` and returns what it printed.
inline std::string Python(const std::string& folder, const std::string& script) {
  WriteBytes(folder + "/check.py", script);
  std::string out = folder + "/check.out";
  std::string command = "cd " + Quote(folder) + " && python3 check.py >check.out 2>check.err";
  if (std::system(command.c_str()) != 0)
    return "python failed: " + ReadBytes(folder + "/check.err");
  return ReadBytes(out);
}

// Reproducible bytes of every value.
inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

}  // namespace postrix::tools::testing

#define REQUIRE_PYTHON()                                                        \
  do {                                                                          \
    if (!::postrix::tools::testing::HavePython()) GTEST_SKIP() << "no python3"; \
  } while (0)
