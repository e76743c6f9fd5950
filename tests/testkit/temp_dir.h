// A temp folder for tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace postrix::testkit {

// A fresh folder under the system's temp folder (or under `base`), removed with everything in
// it at the end.
class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / "postrix-test-XXXXXX").string();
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

}  // namespace postrix::testkit
