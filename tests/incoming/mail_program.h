// A program folder with the real conversion tools for the body and attachment tests: the tools
// in work, files for attachments, in for the mail, and the host command runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/cp866.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"

namespace postrix::testkit {

class MailProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = POSTRIX_BIN_DIR;
    for (const char* tool : {"koi_dos", "win_dos", "mime64", "uue"}) {
      if (!std::filesystem::exists(bin + "/" + tool)) {
        GTEST_SKIP() << "conversion tool " << tool << " not built in " << bin;
      }
    }
    const std::string install =
        std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " + bin + " " + dir.path();
    ASSERT_EQ(std::system((install + " >/dev/null").c_str()), 0) << install;
    dir.MakeDir("files");
    dir.MakeDir("in");
    p.settings.FILES = "files\\";
  }

  // The body work file as UTF-8 lines.
  std::vector<std::string> Body() const {
    std::vector<std::string> lines;
    TextReader r = fs.OpenText("work\\message.tmp");
    while (!r.Eof()) lines.push_back(Cp866ToUtf8(r.ReadLine()));
    return lines;
  }

  // The body as one UTF-8 text, lines joined by blanks and runs of blanks made one, so that
  // a phrase the re-flow has broken over two lines is still found.
  std::string BodyText() const {
    std::string all, out;
    for (const std::string& l : Body()) all += l + " ";
    for (char c : all) {
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out.push_back(c);
    }
    return out;
  }

  // Names of the files in files\ (no folders).
  std::vector<std::string> Saved() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Host("files"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // SHA-256 of a file, by sha256sum.
  static std::string Sha256(const std::string& host_path) {
    std::string cmd = "sha256sum '" + host_path + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return {};
    char buf[128] = {};
    std::size_t n = fread(buf, 1, 64, pipe);
    pclose(pipe);
    return std::string(buf, n);
  }

  // Every file below the program folder, as relative paths.
  std::set<std::string> Tree() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (e.is_regular_file()) {
        out.insert(std::filesystem::relative(e.path(), dir.path()).string());
      }
    }
    return out;
  }

  TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  HostCommandRunner runner{fs, console};
  FakeClock clock;
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
};

// Joins lines with CR LF, as the e-mail client stores a received mail.
inline std::string Crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace postrix::testkit
