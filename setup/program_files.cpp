#include "setup/program_files.h"

#include <unistd.h>

#include <filesystem>

namespace postrix {

namespace fs = std::filesystem;

namespace {

bool IsProgram(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::string RunningProgram(const std::string& argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return fs::absolute(argv0, ec).string();
}

ProgramFiles FindProgramFiles(const std::string& program_path, std::string& error) {
  ProgramFiles found;
  const fs::path bin = fs::path(program_path).parent_path();
  const fs::path files = (bin / ".." / "lib" / "postrix").lexically_normal();
  std::vector<std::string> missing;
  for (const std::string& name : kToolNames) {
    if (!IsProgram(files / name)) missing.push_back((files / name).string());
  }
  for (const std::string& name : kClientScripts) {
    std::error_code ec;
    if (!fs::is_regular_file(files / name, ec)) missing.push_back((files / name).string());
  }
  // Installed, the setup program has its DOS name; in a build it is plain "nmsetup".
  for (const char* name : {"nmsetup.exe", "nmsetup"}) {
    if (found.nmsetup.empty() && IsProgram(bin / name)) found.nmsetup = (bin / name).string();
  }
  if (found.nmsetup.empty()) missing.push_back((bin / "nmsetup.exe").string());
  if (!missing.empty()) {
    error = "the program's files are missing: ";
    for (std::size_t i = 0; i < missing.size(); ++i) error += (i ? ", " : "") + missing[i];
    error += " (install POSTRIX, or build it with scripts/build)";
    return {};
  }
  found.files = files.string();
  if (IsProgram(bin / "postrix-msg")) found.postrix_msg = (bin / "postrix-msg").string();
  return found;
}

}  // namespace postrix
