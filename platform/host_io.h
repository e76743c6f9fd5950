// Plain I/O on host paths for the file layer: whole files read and written, a new file made
// whole or not at all, failures turned into the program's error numbers.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace postrix::hostfs {

inline constexpr const char* kNullDevice = "/dev/null";

// The folder part of a host path ("/" for a name in the root).
std::string HostParent(const std::string& host_path);
// True when the path names an object of `type` (S_IFDIR, S_IFREG), links followed.
bool StatIs(const std::string& host_path, mode_t type);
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

// Writes all of `bytes`; answers errno of a failure, 0 on success.
int WriteFully(int fd, std::string_view bytes);
// The bytes of a file (none for the null device).
std::string ReadHost(const std::string& host);
// Opens `host` for writing its new text from the start, created with `mode` (less the umask)
// when missing; FinishRewrite cuts what is left of the old text (see host_io.cpp for why the
// file is not truncated at once).
int OpenForRewrite(const std::string& host, mode_t mode);
// Cuts a file opened by OpenForRewrite after what has been written; answers errno of a
// failure, 0 on success. Devices and pipes are left alone, as O_TRUNC leaves them.
int FinishRewrite(int fd);
// Writes a whole file; `flags` choose replacing (O_TRUNC) or a new file only (O_EXCL).
void WriteHost(const std::string& host, std::string_view bytes, int flags, mode_t mode);
// Writes `bytes` as the new file `host`, which must not exist (58): whole or not at all, so a
// failure or a kill half-way never leaves part of it under its name. With `flush` the file
// and its name are on the disk when this returns.
void WriteNewWhole(const std::string& host, std::string_view bytes, mode_t mode,
                   bool flush = false);

}  // namespace postrix::hostfs
