#include "setup/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace postrix {

namespace fs = std::filesystem;

namespace {

// Writes `bytes` to a temporary file beside `path`, flushed, and answers its name.
fs::path WriteTemporary(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::path temp = path;
  temp += kTemporaryEnd;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) FolderFail("write", path, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      FolderFail("write", path, e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    FolderFail("write", path, e);
  }
  ::close(fd);
  return temp;
}

}  // namespace

[[noreturn]] void FolderFail(const std::string& what, const fs::path& path, int error) {
  throw FolderError("cannot " + what + " " + path.string() + ": " + std::strerror(error));
}

std::optional<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

void ReplaceFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  fs::path temp = WriteTemporary(path, bytes, mode);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(temp.c_str());
    FolderFail("write", path, e);
  }
}

bool CreateFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  if (PathExists(path)) return false;
  fs::path temp = WriteTemporary(path, bytes, mode);
  int rc = ::link(temp.c_str(), path.c_str());
  int e = errno;
  ::unlink(temp.c_str());
  if (rc != 0 && e == EEXIST) return false;
  if (rc != 0) FolderFail("write", path, e);
  return true;
}

void MakeFolderAt(const fs::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    FolderFail("make the folder", path, errno);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FolderError(path.string() + " is in the way: a folder is needed there");
}

}  // namespace postrix
