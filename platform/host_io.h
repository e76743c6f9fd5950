// Plain I/O on host paths for the file layer: whole files read and written, a new file made
// whole or not at all, failures turned into the program's error numbers.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace postrix::hostfs {

inline constexpr const char* kNullDevice = "/dev/null";

// The folder part of a host path ("/" for a name in the root).
std::string HostParent(const std::string& host_path);
// Throws for errno `err` on `host_path`. A name missing in a folder that is itself missing is
// "path not found" (76), as DOS said, not "file not found" (53).
[[noreturn]] void FailPath(int err, const std::string& what, const std::string& host_path);

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  // Closes now and answers errno of a failed close (0 when it went well).
  int Close();

 private:
  int fd_;
};

// A host folder held open: names in it are looked up, opened, made, renamed and linked
// relative to it, so that the kernel does not walk the folder's whole path again for each.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Where a file operation acts: a name in a folder held open, or (without a handle) a host
// path. `host` is the host path either way: it is what messages and the fault plan name.
struct HostPlace {
  HostPlace(std::string host_path) : host(std::move(host_path)) {}  // NOLINT: a plain path
  HostPlace(std::string host_path, std::shared_ptr<const FolderHandle> in, std::string entry)
      : host(std::move(host_path)), folder(std::move(in)), name(std::move(entry)) {}
  std::string host;
  std::shared_ptr<const FolderHandle> folder;  // null: `host` is used as a path
  std::string name;                            // the name in `folder`
  // The two arguments of the *at() calls.
  int dir() const { return folder ? folder->fd() : AT_FDCWD; }
  const char* at() const { return folder ? name.c_str() : host.c_str(); }
};

// True when the path names an object of `type` (S_IFDIR, S_IFREG), links followed.
bool StatIs(const HostPlace& place, mode_t type);
// Writes all of `bytes`; answers errno of a failure, 0 on success.
int WriteFully(int fd, std::string_view bytes);
// The bytes of a file (none for the null device).
std::string ReadHost(const HostPlace& place);
// The rest of the bytes of the open file `fd`; `host` names it in a failure.
std::string ReadOpened(int fd, const std::string& host);
// Opens `host` for writing its new text from the start, created with `mode` (less the umask)
// when missing; FinishRewrite cuts what is left of the old text (see host_io.cpp for why the
// file is not truncated at once).
int OpenForRewrite(const HostPlace& place, mode_t mode);
// Cuts a file opened by OpenForRewrite after what has been written; answers errno of a
// failure, 0 on success. Devices and pipes are left alone, as O_TRUNC leaves them.
int FinishRewrite(int fd);
// Writes a whole file; `flags` choose replacing (O_TRUNC) or a new file only (O_EXCL).
void WriteHost(const HostPlace& place, std::string_view bytes, int flags, mode_t mode);
// Writes `bytes` as the new file `host`, which must not exist (58): whole or not at all, so a
// failure or a kill half-way never leaves part of it under its name. With `flush` the file
// and its name are on the disk when this returns.
// `spare` (when not -1) is an unnamed file in the place's folder, opened for writing with
// `mode` (SpareFiles), which is then written and linked instead of one made here; it is closed
// either way.
void WriteNewWhole(const HostPlace& place, std::string_view bytes, mode_t mode, bool flush = false,
                   int spare = -1);

}  // namespace postrix::hostfs
