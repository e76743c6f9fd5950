// Byte access at a position, for the binary formats.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"

namespace postrix {

BinaryFile::BinaryFile(int fd, std::string host_path, FaultPlan* faults)
    : fd_(fd), path_(std::move(host_path)), faults_(faults) {}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), faults_(other.faults_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    faults_ = other.faults_;
  }
  return *this;
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string BinaryFile::Read(std::uint64_t pos, std::size_t count) {
  std::uint64_t size = Size();
  if (pos >= size) return {};
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(count, size - pos)), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(pos + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, "read " + path_);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

void BinaryFile::Write(std::uint64_t pos, std::string_view bytes) {
  if (fd_ < 0) Fail(kErrBadFileName, "write to a closed file " + path_);
  if (int err = FaultPlan::Ask(faults_, "write", path_); err != 0) {
    FailErrno(err, "write " + path_);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read-only file was opened for reading only (see OpenBinary).
      if (errno == EBADF) Fail(kErrPermissionDenied, "write " + path_ + ": read-only file");
      FailErrno(errno, "write " + path_);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::uint64_t BinaryFile::Size() const {
  if (fd_ < 0) Fail(kErrBadFileName, "closed file " + path_);
  struct stat st;
  if (::fstat(fd_, &st) != 0) FailErrno(errno, "stat " + path_);
  return static_cast<std::uint64_t>(st.st_size);
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) FailErrno(errno, "close " + path_);
}

}  // namespace postrix
