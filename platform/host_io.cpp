// Plain I/O on host paths for the file layer.
#include "platform/host_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace postrix::hostfs {

std::string HostParent(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool StatIs(const HostPlace& place, mode_t type) {
  struct stat st;
  return ::fstatat(place.dir(), place.at(), &st, 0) == 0 && (st.st_mode & S_IFMT) == type;
}

// Throws for errno `err` on `host_path`. A name missing in a folder that is itself missing is
// "path not found" (76), as DOS said, not "file not found" (53).
[[noreturn]] void FailPath(int err, const std::string& what, const std::string& host_path) {
  std::string text = what + " " + host_path;
  if (err == ENOENT && !StatIs(HostParent(host_path), S_IFDIR)) {
    Fail(kErrPathNotFound, text + ": path not found");
  }
  FailErrno(err, text);
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::Close() {
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

// Writes all of `bytes`; answers errno of a failure, 0 on success.
int WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string ReadHost(const HostPlace& place) {
  const std::string& host = place.host;
  if (host == kNullDevice) return {};
  Fd fd(::openat(place.dir(), place.at(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) FailPath(errno, "open", host);
  return ReadOpened(fd.get(), host);
}

std::string ReadOpened(int fd, const std::string& host) {
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, "read " + host);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Opens `host` for writing its new text from the start, created with `mode` (less the umask)
// when missing. The old text is not truncated here: FinishRewrite cuts what is left of it
// after the new text. Truncating a file to nothing makes ext4 write the new data out to the
// disk when the file is closed (its guard for programs that rewrite files without flushing
// them), about half a millisecond for each of the small files a mail run rewrites a dozen
// times per mail. Until FinishRewrite a reader (or a crash) sees the new text followed by the
// rest of the old one instead of the new text alone: the file is incomplete either way, and
// files that must survive a crash whole are written with WriteReplacing, which flushes them.
int OpenForRewrite(const HostPlace& place, mode_t mode) {
  return ::openat(place.dir(), place.at(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
}

// Cuts a file opened by OpenForRewrite after what has been written; answers errno of a
// failure, 0 on success. Devices and pipes are left alone, as O_TRUNC leaves them.
int FinishRewrite(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return 0;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) return errno;
  if (end < st.st_size && ::ftruncate(fd, end) != 0) return errno;
  return 0;
}

// Writes a whole file; `flags` choose replacing (O_TRUNC) or a new file only (O_EXCL).
void WriteHost(const HostPlace& place, std::string_view bytes, int flags, mode_t mode) {
  const std::string& host = place.host;
  if (host == kNullDevice) return;
  const bool rewrite = (flags & O_TRUNC) != 0;
  Fd fd(rewrite ? OpenForRewrite(place, mode)
                : ::openat(place.dir(), place.at(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (fd.get() < 0) FailPath(errno, "create", host);
  int err = WriteFully(fd.get(), bytes);
  if (rewrite) {  // also after a failed write: no old text after the part written
    const int cut_err = FinishRewrite(fd.get());
    if (err == 0) err = cut_err;
  }
  if (err != 0) FailErrno(err, "write " + host);
  if (int err = fd.Close()) FailErrno(err, "close " + host);
}

namespace {

// Gives the unnamed file `fd` (opened with O_TMPFILE) the name `place`; answers errno of a
// failure, 0 on success. The descriptor is linked itself where the kernel lets its opener do
// so (Linux 6.10 on), else through its /proc/self/fd link, which costs the kernel a walk of
// that path for each file.
int LinkUnnamed(int fd, const HostPlace& place) {
  if (::linkat(fd, "", place.dir(), place.at(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), place.dir(), place.at(), AT_SYMLINK_FOLLOW) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace

// Writes `bytes` as the new file `host`, which must not exist (58): whole or not at all, so a
// failure or a kill half-way never leaves part of it under its name.
// With `flush` the file and its name are on the disk when this returns.
void WriteNewWhole(const HostPlace& place, std::string_view bytes, mode_t mode, bool flush,
                   int spare) {
  const std::string& host = place.host;
  const std::string dir = place.folder ? std::string() : HostParent(host);
  // The folder: its handle, or its path.
  const int at_dir = place.folder ? place.dir() : AT_FDCWD;
  const char* folder_at = place.folder ? "." : dir.c_str();
  Fd fd(spare >= 0 ? spare : ::openat(at_dir, folder_at, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (fd.get() >= 0) {
    int err = WriteFully(fd.get(), bytes);
    if (err == 0 && flush && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0) err = LinkUnnamed(fd.get(), place);
    if (err == EEXIST) Fail(kErrFileExists, "rename to " + host + ": file exists");
    if (err != 0) FailPath(err, "write", host);
    if (int close_err = fd.Close()) FailErrno(close_err, "close " + host);
    if (flush) {
      if (place.folder) {
        ::fsync(place.dir());
      } else {
        Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0) ::fsync(folder.get());
      }
    }
    return;
  }
  // No unnamed files on this file system: a temporary name beside it, renamed when whole.
  const HostPlace temp(host + ".postrix-new", place.folder, place.name + ".postrix-new");
  WriteHost(temp, bytes, O_TRUNC, mode);
  if (flush) {
    Fd written(::openat(temp.dir(), temp.at(), O_RDONLY | O_CLOEXEC));
    if (written.get() >= 0) ::fsync(written.get());
  }
  int rc = ::renameat2(temp.dir(), temp.at(), place.dir(), place.at(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    rc = ::linkat(temp.dir(), temp.at(), place.dir(), place.at(), 0);
  }
  const int err = rc == 0 ? 0 : errno;
  ::unlinkat(temp.dir(), temp.at(), 0);
  if (err == EEXIST) Fail(kErrFileExists, "rename to " + host + ": file exists");
  if (err != 0) FailPath(err, "rename to", host);
}

}  // namespace postrix::hostfs
