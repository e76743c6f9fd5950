// DOS paths on the host: resolution, listing, whole-file and line access.
//
// Choices made where DOS and the host differ:
// - "/" is accepted as a separator as well as "\" (DOS itself accepted both in paths).
// - "." and ".." are applied to the path text, not through the host's links.
// - When several names in a folder differ only in case and none matches exactly, the first
//   one in directory order is taken.
// - "NUL" is the null device only as the last name of a path ("nul", "work\NUL"); deleting or
//   renaming it fails instead of touching the host device.
// - Files are never locked: DOS's "file already open" checks are not repeated.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/error.h"

namespace postrix {

namespace {

constexpr const char* kNullDevice = "/dev/null";
// A text writer writes its buffer out once it holds this much.
constexpr std::size_t kWriteChunk = 64 * 1024;

char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool HasDrive(std::string_view dos_path) {
  return dos_path.size() >= 2 && dos_path[1] == ':' &&
         ((dos_path[0] >= 'a' && dos_path[0] <= 'z') || (dos_path[0] >= 'A' && dos_path[0] <= 'Z'));
}

// The folder part of a host path ("/" for a name in the root).
std::string HostParent(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

bool StatIs(const std::string& host_path, mode_t type) {
  struct stat st;
  return ::stat(host_path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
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

// The entry of host folder `dir` that a DOS name stands for: the exact name when it exists,
// else the first entry equal to it with ASCII letters folded; none when there is neither.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name) {
  std::string exact = (dir == "/" ? "" : dir) + "/" + std::string(name);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers errno of a failed close (0 when it went well).
  int Close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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

std::string ReadHost(const std::string& host) {
  if (host == kNullDevice) return {};
  Fd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) FailPath(errno, "open", host);
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, "read " + host);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

// Writes a whole file; `flags` choose replacing (O_TRUNC) or a new file only (O_EXCL).
void WriteHost(const std::string& host, std::string_view bytes, int flags, mode_t mode) {
  if (host == kNullDevice) return;
  Fd fd(::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (fd.get() < 0) FailPath(errno, "create", host);
  if (int err = WriteFully(fd.get(), bytes)) FailErrno(err, "write " + host);
  if (int err = fd.Close()) FailErrno(err, "close " + host);
}

// Splits a pattern into its folder part (up to its last separator, or a drive prefix) and the
// name pattern after it.
std::pair<std::string_view, std::string_view> SplitPattern(std::string_view dos_pattern) {
  std::size_t split = dos_pattern.find_last_of("\\/");
  std::size_t name_at = split != std::string_view::npos ? split + 1 : HasDrive(dos_pattern) ? 2 : 0;
  return {dos_pattern.substr(0, name_at), dos_pattern.substr(name_at)};
}

// "*" matches any run of characters (dots included), "?" exactly one; letters fold.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// ---- TextReader ----

TextReader::TextReader(std::string data, std::size_t start) : data_(std::move(data)), pos_(start) {}

// A NUL byte still counts as text that is left: a file whose last line end is followed by a
// NUL (as the message editor leaves it) reads one more, empty line.
bool TextReader::Eof() const {
  return pos_ >= data_.size();
}

std::string TextReader::ReadLine() {
  if (Eof()) Fail(kErrInputPastEnd, "input past end of file");
  std::string line;
  while (pos_ < data_.size()) {
    char c = data_[pos_++];
    if (c == '\r') {
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      break;
    }
    if (c != '\0') line.push_back(c);
  }
  return line;
}

// ---- TextWriter ----

struct TextWriter::Impl {
  std::string path;
  int fd = -1;
  bool null_device = false;
  bool closed = false;
  std::string buffer;
  FaultPlan* faults = nullptr;

  // Writes the buffer out; an injected failure writes half of it first.
  int WriteBuffer(int to) {
    int err = 0;
    if (faults != nullptr) err = faults->Before("write", path);
    if (err != 0) {
      WriteFully(to, std::string_view(buffer).substr(0, buffer.size() / 2));
    } else {
      err = WriteFully(to, buffer);
    }
    buffer.clear();
    return err;
  }
  void Flush() {
    if (fd >= 0 && !buffer.empty()) {
      if (int err = WriteBuffer(fd); err != 0) FailErrno(err, "write " + path);
    }
  }
};

TextWriter::TextWriter(std::string host_path, bool append, bool null_device, FaultPlan* faults)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(host_path);
  impl_->null_device = null_device;
  impl_->faults = faults;
  if (null_device) return;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  impl_->fd = ::open(impl_->path.c_str(), flags, 0666);
  if (impl_->fd < 0) FailPath(errno, append ? "append" : "create", impl_->path);
}

TextWriter::TextWriter(TextWriter&&) noexcept = default;

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {  // a failure to write the old file out is lost, as in the destructor
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

TextWriter::~TextWriter() {
  try {
    Close();
  } catch (...) {  // the destructor swallows write failures; Close() reports them
  }
}

void TextWriter::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

void TextWriter::Write(std::string_view bytes) {
  if (!impl_ || impl_->closed) Fail(kErrBadFileName, "write to a closed file");
  if (impl_->null_device) return;
  impl_->buffer.append(bytes);
  if (impl_->buffer.size() >= kWriteChunk) impl_->Flush();
}

void TextWriter::Close() {
  if (!impl_ || impl_->closed) return;
  impl_->closed = true;
  if (impl_->fd < 0) return;
  int fd = impl_->fd;
  impl_->fd = -1;
  int err = impl_->buffer.empty() ? 0 : impl_->WriteBuffer(fd);
  int close_err = ::close(fd) == 0 ? 0 : errno;
  if (err == 0) err = close_err;
  if (err != 0) FailErrno(err, "write " + impl_->path);
}

// ---- BinaryFile ----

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
  if (faults_ != nullptr) {
    if (int err = faults_->Before("write", path_); err != 0) FailErrno(err, "write " + path_);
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

// ---- FileSystem ----

FileSystem::FileSystem(std::string host_cwd) {
  std::string normal = std::filesystem::absolute(host_cwd).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  cwd_ = normal;
}

std::string FileSystem::Resolve(std::string_view dos_path) const {
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  // `out` is the host path built so far; empty stands for the root.
  std::string out;
  if (dos_path.empty() || !IsSeparator(dos_path.front())) out = cwd_ == "/" ? "" : cwd_;
  std::string_view last;
  std::size_t i = 0;
  while (i < dos_path.size()) {
    std::size_t end = i;
    while (end < dos_path.size() && !IsSeparator(dos_path[end])) ++end;
    std::string_view name = dos_path.substr(i, end - i);
    i = end + 1;
    if (name.empty()) continue;
    last = name;
    if (name == ".") continue;
    if (name == "..") {
      out.erase(out.empty() ? 0 : out.rfind('/'));
      continue;
    }
    std::optional<std::string> entry = MatchEntry(out.empty() ? "/" : out, name);
    out += "/";
    out += entry ? *entry : std::string(name);
  }
  if (EqualNoCase(last, "NUL")) return kNullDevice;
  return out.empty() ? "/" : out;
}

void FileSystem::ChangeDir(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  if (!StatIs(host, S_IFDIR)) Fail(kErrPathNotFound, "change folder " + host + ": path not found");
  cwd_ = host;
}

bool FileSystem::Exists(std::string_view dos_path) const {
  struct stat st;
  return ::stat(Resolve(dos_path).c_str(), &st) == 0;
}

bool FileSystem::IsFile(std::string_view dos_path) const {
  return StatIs(Resolve(dos_path), S_IFREG);
}

bool FileSystem::IsDir(std::string_view dos_path) const {
  return StatIs(Resolve(dos_path), S_IFDIR);
}

// The name part of the pattern follows its last separator (or a drive prefix). An empty
// name part ("work\") lists every file.
std::vector<std::string> FileSystem::List(std::string_view dos_pattern) const {
  auto [folder, pattern] = SplitPattern(dos_pattern);
  if (pattern.empty()) pattern = "*";

  std::vector<std::string> names;
  std::string dir = Resolve(folder);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  std::string prefix = dir == "/" ? "/" : dir + "/";
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
    bool file = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) file = StatIs(prefix + e->d_name, S_IFREG);
    if (file) names.push_back(UpperAscii(name));
  }
  ::closedir(d);
  return names;
}

void FileSystem::Delete(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  if (host == kNullDevice) Fail(kErrFileNotFound, "delete: the null device is not a file");
  Inject("delete", host);
  if (::unlink(host.c_str()) != 0) FailPath(errno, "delete", host);
}

int FileSystem::DeleteMatching(std::string_view dos_pattern) {
  std::string folder(SplitPattern(dos_pattern).first);
  int count = 0;
  for (const std::string& name : List(dos_pattern)) {
    Delete(folder + name);
    ++count;
  }
  return count;
}

// The target must not exist; a move between file systems copies the file and deletes the
// source.
void FileSystem::Rename(std::string_view from, std::string_view to) {
  std::string src = Resolve(from);
  std::string dst = Resolve(to);
  if (src == kNullDevice || dst == kNullDevice) {
    Fail(kErrPathAccess, "rename: the null device cannot be renamed");
  }
  Inject("rename", src);
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) FailPath(errno, "rename", src);
  if (::lstat(dst.c_str(), &st) == 0) Fail(kErrFileExists, "rename to " + dst + ": file exists");
  int rc = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::rename(src.c_str(), dst.c_str());
  if (rc == 0) return;
  int err = errno;
  if (err == EEXIST) Fail(kErrFileExists, "rename to " + dst + ": file exists");
  if (err != EXDEV || !StatIs(src, S_IFREG)) FailPath(err, "rename to", dst);
  if (::stat(src.c_str(), &st) != 0) FailPath(errno, "rename", src);
  WriteHost(dst, ReadHost(src), O_EXCL, st.st_mode & 07777);
  if (::unlink(src.c_str()) != 0) {
    int unlink_err = errno;
    ::unlink(dst.c_str());
    FailPath(unlink_err, "rename", src);
  }
}

// DOS answered an existing folder with "path/file access error".
void FileSystem::MakeDir(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  Inject("make folder", host);
  if (::mkdir(host.c_str(), 0777) == 0) return;
  if (errno == EEXIST) Fail(kErrPathAccess, "make folder " + host + ": exists");
  FailPath(errno, "make folder", host);
}

// The copy replaces the target and takes over the source's permission bits when it is new.
void FileSystem::Copy(std::string_view from, std::string_view to) {
  std::string src = Resolve(from);
  Inject("copy", src);
  std::string bytes = ReadHost(src);
  struct stat st;
  mode_t mode = ::stat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666;
  WriteHost(Resolve(to), bytes, O_TRUNC, mode);
}

std::uint64_t FileSystem::Size(std::string_view dos_path) const {
  std::string host = Resolve(dos_path);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) FailPath(errno, "size of", host);
  if (S_ISDIR(st.st_mode)) Fail(kErrPathAccess, "size of " + host + ": a folder");
  return static_cast<std::uint64_t>(st.st_size);
}

std::string FileSystem::ReadAll(std::string_view dos_path) const {
  std::string host = Resolve(dos_path);
  Inject("read", host);
  return ReadHost(host);
}

void FileSystem::WriteAll(std::string_view dos_path, std::string_view bytes) {
  std::string host = Resolve(dos_path);
  Inject("write", host);
  WriteHost(host, bytes, O_TRUNC, 0666);
}

void FileSystem::WriteReplacing(std::string_view dos_path, std::string_view bytes,
                                std::string_view temp_path) {
  std::string target = Resolve(dos_path);
  if (target == kNullDevice) return;
  char real[PATH_MAX];
  if (::realpath(target.c_str(), real) != nullptr) target = real;
  std::string temp;
  if (temp_path.empty()) {
    std::size_t slash = target.rfind('/');
    std::size_t dot = target.rfind('.');
    temp = target.substr(0, dot != std::string::npos && dot > slash + 1 ? dot : target.size()) +
           ".$$$";
  } else {
    temp = Resolve(temp_path);
  }
  if (HostParent(temp) != HostParent(target)) {
    Fail(kErrPathAccess, "replace " + target + ": the temporary file is in another folder");
  }
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) FailPath(errno, "create", temp);
  int err = faults_ != nullptr ? faults_->Before("write", temp) : 0;
  if (err == 0) err = WriteFully(fd.get(), bytes);
  if (err == 0 && ::fchmod(fd.get(), mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (int close_err = fd.Close(); err == 0) err = close_err;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    FailPath(err, "replace", target);
  }
  // The rename itself reaches the disk with the folder.
  Fd dir(::open(HostParent(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

TextReader FileSystem::OpenText(std::string_view dos_path, std::size_t start) const {
  return TextReader(ReadAll(dos_path), start);
}

TextWriter FileSystem::CreateText(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  bool null_device = host == kNullDevice;
  if (!null_device) Inject("create", host);
  return TextWriter(std::move(host), false, null_device, faults_);
}

TextWriter FileSystem::AppendText(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  bool null_device = host == kNullDevice;
  if (!null_device) Inject("append", host);
  return TextWriter(std::move(host), true, null_device, faults_);
}

// A file the user may only read is opened for reading; writing to it then fails with 70.
BinaryFile FileSystem::OpenBinary(std::string_view dos_path) {
  std::string host = Resolve(dos_path);
  Inject("open", host);
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    int err = errno;
    fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) errno = err;
  }
  if (fd < 0) FailPath(errno, "open", host);
  return BinaryFile(fd, host, faults_);
}

void FileSystem::Inject(std::string_view operation, const std::string& host) const {
  if (faults_ == nullptr || host == kNullDevice) return;
  if (int err = faults_->Before(operation, host); err != 0) {
    FailPath(err, std::string(operation), host);
  }
}

// ---- helpers ----

std::string FileNamePart(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// DOS gives a name without a dot an empty extension, so "NAME.*" (and "*.*") and "NAME."
// also match it.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (name.find('.') != std::string_view::npos) return false;
  if (pattern.ends_with(".*")) return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.ends_with(".")) return GlobMatch(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

}  // namespace postrix
