// Whole-file reading and replacing for the tools. Nothing here touches process-wide state
// (the umask, the current folder), so the tools can be called inside the gateway's process.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "tools/tools.h"

namespace postrix::tools {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new file of a free temporary name beside `path` with the mode a new file gets
// (0666 less the umask, applied by the system) and answers its descriptor, -1 on failure.
int CreateTemporary(const std::string& path, std::string& temp) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Seeded once per thread: opening the system's random source for every file costs more
  // than the file itself when the tools run in the gateway's process.
  thread_local std::mt19937_64 random{std::random_device{}()};
  const std::string folder = ParentFolder(path) + "/.postrix-tool-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder;
    for (int i = 0; i < 8; ++i) temp += kDigits[random() % 36];
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes) {
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or the like: write into it rather than renaming a file over it.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    return close(fd) == 0 && ok;
  }
  std::string temp;
  int fd = CreateTemporary(path, temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && (!exists || fchmod(fd, st.st_mode & 07777) == 0);
  ok = close(fd) == 0 && ok;
  // An existing file is swapped with the new one and the old one, now under the temporary
  // name, removed: renaming over an existing file makes ext4 write the new file's data out at
  // once (its guard for programs that replace files without flushing them), which costs more
  // than the whole conversion, a dozen times per mail. A crash between the two steps leaves
  // the old text under the temporary name; the file itself is old or new, never a mix.
  if (ok && exists &&
      renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
    unlink(temp.c_str());
    return true;
  }
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

bool FolderHasName(const std::string& folder, std::string_view name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (SameNoCase(entry->d_name, name)) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool ToolFiles::Read(const std::string& path, std::string& bytes) {
  return ReadFileBytes(path, bytes);
}

bool ToolFiles::WriteReplacing(const std::string& path, std::string_view bytes) {
  return WriteFileReplacing(path, bytes);
}

bool ToolFiles::Same(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return a == b || (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

void ToolFiles::RemoveFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

bool ToolFiles::FolderHas(const std::string& folder, std::string_view name) {
  return FolderHasName(folder, name);
}

ToolFiles& HostToolFiles() {
  struct Host : ToolFiles {};
  static Host host;
  return host;
}

}  // namespace postrix::tools
