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
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/error.h"
#include "tools/tools.h"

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

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

// What the host folders that names were looked up in hold, kept up to date with inotify: the
// names in mixed case ("ReadMe.Txt") and whether any name has an upper-case letter. A name
// found in none of its spellings in lower or upper case can only be one of the mixed-case
// names, so a missing name is answered without reading the folder again; and in a folder
// without upper-case letters (as Linux programs write names) the upper-case names a listing
// answers are looked up in lower case at once. Looking names up so stays linear in the size
// of a folder that a scan goes through or fills with thousands of files. When the notices
// cannot be had (no inotify, too many folders, a lost notice) the answers are "unknown" and
// the caller looks names up the long way.
class FolderSpellings {
 public:
  FolderSpellings() = default;
  FolderSpellings(const FolderSpellings&) = delete;
  FolderSpellings& operator=(const FolderSpellings&) = delete;
  ~FolderSpellings() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The entry of `dir` whose name equals `name` with letters folded, among the mixed-case
  // names; an empty string when there is none; nullopt when that is not known.
  std::optional<std::string> FindMixed(const std::string& dir, std::string_view name) {
    const Folder* folder = Current(dir);
    if (folder == nullptr) return std::nullopt;
    const auto names = folder->mixed.find(UpperAscii(name));
    if (names == folder->mixed.end() || names->second.empty()) return std::string();
    return names->second.front();
  }

  // True when it is known that no name in `dir` has an upper-case letter.
  bool NoUpperCase(const std::string& dir) {
    const Folder* folder = Current(dir);
    return folder != nullptr && !folder->many_upper && folder->upper.empty();
  }

  // Whole resolved paths, kept for as long as no name has come or gone in any of the folders
  // that were looked in to resolve them (a folder replaced or renamed is a name gone in its
  // parent, a folder removed or moved itself ends its watch). The host path kept for `key`, or
  // nothing when there is none or it may be out of date.
  std::optional<std::string> KeptPath(const std::string& key) {
    if (fd_ < 0) return std::nullopt;
    Drain();
    auto it = paths_.find(key);
    if (it == paths_.end()) return std::nullopt;
    for (const auto& [dir, changes] : it->second.looked_in) {
      auto folder = folders_.find(dir);
      if (folder == folders_.end() || folder->second.changes != changes) {
        paths_.erase(it);
        return std::nullopt;
      }
    }
    return it->second.host;
  }
  // Keeps `host` for `key`, resolved by looking in `dirs` (from the start folder on); only when
  // every one of them that exists is followed. A folder that does not exist ends the list:
  // the ones after it can only come with it, and it comes as a new name in its parent.
  void KeepPath(const std::string& key, const std::string& host,
                const std::vector<std::string>& dirs) {
    if (paths_.size() >= kMaxPaths) paths_.clear();
    KeptPathEntry entry{host, {}};
    for (const std::string& dir : dirs) {
      struct stat st;
      if (::stat(dir.c_str(), &st) != 0) break;
      const Folder* folder = Current(dir);
      if (folder == nullptr) return;
      entry.looked_in.emplace_back(dir, folder->changes);
    }
    if (entry.looked_in.empty()) return;
    paths_[key] = std::move(entry);
  }

 private:
  static constexpr std::size_t kMaxFolders = 32;
  static constexpr std::size_t kMaxPaths = 256;
  // Past this many names with upper-case letters a folder is not kept free of them.
  static constexpr std::size_t kMaxUpper = 256;
  static constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  struct Folder {
    int wd = -1;
    dev_t dev = 0;  // the folder the path named when it was read
    ino_t ino = 0;
    std::unordered_map<std::string, std::vector<std::string>> mixed;  // folded -> as written
    std::unordered_set<std::string> upper;  // the names with an upper-case letter
    bool many_upper = false;                // more of them than kMaxUpper
    std::uint64_t changes = 0;              // names come or gone since it was read
  };
  struct KeptPathEntry {
    std::string host;
    std::vector<std::pair<std::string, std::uint64_t>> looked_in;  // folder, its changes
  };

  // The folder's state with every notice applied; null when it is not known.
  const Folder* Current(const std::string& dir) {
    if (fd_ < 0 && !failed_) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      failed_ = fd_ < 0;
    }
    if (fd_ < 0) return nullptr;
    Drain();
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return nullptr;
    auto it = folders_.find(dir);
    if (it != folders_.end()) {
      if (it->second.dev == st.st_dev && it->second.ino == st.st_ino) return &it->second;
      Forget(it->second.wd);  // the path names another folder now (a link changed)
    }
    if (folders_.size() >= kMaxFolders || !Watch(dir, st)) return nullptr;
    it = folders_.find(dir);
    return it == folders_.end() ? nullptr : &it->second;
  }

  // Watches `dir` first, then reads it: a change made while it is read comes as a notice.
  bool Watch(const std::string& dir, const struct stat& st) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kEvents);
    if (wd < 0) return false;
    if (dirs_.count(wd) != 0) return false;  // the same folder under another path
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
      ::inotify_rm_watch(fd_, wd);
      return false;
    }
    Folder& folder = folders_[dir];
    folder.wd = wd;
    folder.dev = st.st_dev;
    folder.ino = st.st_ino;
    dirs_[wd] = dir;
    while (dirent* e = ::readdir(d)) Add(folder, e->d_name);
    ::closedir(d);
    Drain();
    return true;
  }

  static bool HasUpper(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  }
  static void Add(Folder& folder, std::string_view name) {
    if (!HasUpper(name)) return;
    if (!folder.many_upper) {
      folder.upper.emplace(name);
      if (folder.upper.size() > kMaxUpper) {
        folder.many_upper = true;
        folder.upper.clear();
      }
    }
    if (LowerAscii(name) == name || UpperAscii(name) == name) return;
    std::vector<std::string>& list = folder.mixed[UpperAscii(name)];
    if (std::find(list.begin(), list.end(), name) == list.end()) list.emplace_back(name);
  }
  static void Remove(Folder& folder, std::string_view name) {
    if (!HasUpper(name)) return;
    folder.upper.erase(std::string(name));
    auto it = folder.mixed.find(UpperAscii(name));
    if (it == folder.mixed.end()) return;
    std::erase(it->second, std::string(name));
    if (it->second.empty()) folder.mixed.erase(it);
  }

  void Forget(int wd) {
    auto dir = dirs_.find(wd);
    if (dir == dirs_.end()) return;
    folders_.erase(dir->second);
    dirs_.erase(dir);
    ::inotify_rm_watch(fd_, wd);
  }

  // Applies every notice waiting.
  void Drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          while (!dirs_.empty()) Forget(dirs_.begin()->first);
          continue;
        }
        auto dir = dirs_.find(event->wd);
        if (dir == dirs_.end()) continue;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          Forget(event->wd);
          continue;
        }
        if (event->len == 0) continue;
        Folder& folder = folders_[dir->second];
        ++folder.changes;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) Add(folder, event->name);
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Remove(folder, event->name);
      }
    }
  }

  int fd_ = -1;
  bool failed_ = false;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::string> dirs_;
  std::unordered_map<std::string, KeptPathEntry> paths_;
};

namespace {

// The entry of host folder `dir` that a DOS name stands for: the exact name when it exists,
// else the name in lower or in upper case when that exists, else the first entry equal to it
// with ASCII letters folded; none when there is none of these. `spellings` (may be null)
// spares the lookups that cannot succeed and the reading of the folder.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name,
                                      FolderSpellings* spellings) {
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  struct stat st;
  const std::string lower = LowerAscii(name);
  if (lower != name && spellings != nullptr && spellings->NoUpperCase(dir)) {
    // Neither the name as written nor any other spelling of it but the lower-case one.
    if (::lstat((prefix + lower).c_str(), &st) == 0) return lower;
    return std::nullopt;
  }
  if (::lstat((prefix + std::string(name)).c_str(), &st) == 0) return std::string(name);
  // A lower-case name that is not there has no other spelling in a folder without upper case.
  if (lower == name && spellings != nullptr && spellings->NoUpperCase(dir)) return std::nullopt;
  if (lower != name && ::lstat((prefix + lower).c_str(), &st) == 0) return lower;
  const std::string upper = UpperAscii(name);
  if (upper != name && ::lstat((prefix + upper).c_str(), &st) == 0) return upper;
  if (spellings != nullptr) {
    if (std::optional<std::string> found = spellings->FindMixed(dir, name)) {
      if (found->empty()) return std::nullopt;
      return found;
    }
  }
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

// Opens `host` for writing its new text from the start, created with `mode` (less the umask)
// when missing. The old text is not truncated here: FinishRewrite cuts what is left of it
// after the new text. Truncating a file to nothing makes ext4 write the new data out to the
// disk when the file is closed (its guard for programs that rewrite files without flushing
// them), about half a millisecond for each of the small files a mail run rewrites a dozen
// times per mail. Until FinishRewrite a reader (or a crash) sees the new text followed by the
// rest of the old one instead of the new text alone: the file is incomplete either way, and
// files that must survive a crash whole are written with WriteReplacing, which flushes them.
int OpenForRewrite(const std::string& host, mode_t mode) {
  return ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, mode);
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
void WriteHost(const std::string& host, std::string_view bytes, int flags, mode_t mode) {
  if (host == kNullDevice) return;
  const bool rewrite = (flags & O_TRUNC) != 0;
  Fd fd(rewrite ? OpenForRewrite(host, mode)
                : ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode));
  if (fd.get() < 0) FailPath(errno, "create", host);
  int err = WriteFully(fd.get(), bytes);
  if (rewrite) {  // also after a failed write: no old text after the part written
    const int cut_err = FinishRewrite(fd.get());
    if (err == 0) err = cut_err;
  }
  if (err != 0) FailErrno(err, "write " + host);
  if (int err = fd.Close()) FailErrno(err, "close " + host);
}

}  // namespace

// The largest file held in memory: a bigger one (a large attachment on its way through the
// decoder) goes to the disk, so that memory does not grow with the size of a mail.
constexpr std::size_t kMaxHeldBytes = 1u << 20;

// A file held in memory: whether it exists, and its bytes.
struct HeldFile {
  bool present = false;
  std::string bytes;
  std::string shown;  // the host path it is written out under, in the spelling first used
};

// The files held in memory (FileSystem::KeepInMemory), under keys "host folder/name in lower
// case". A key missing from `files` is a held path whose file is on the disk (the state of every
// held path until it is first written there). While a key is in `files`, no file of that name
// exists on the disk: it was removed when the file was taken into memory, and it is written
// back (and the key dropped) before any program started as a process can look for it.
class MemoryFiles final : public tools::ToolFiles {
 public:
  explicit MemoryFiles(std::shared_ptr<FolderSpellings> spellings)
      : spellings_(std::move(spellings)) {}

  void Add(std::string host_folder, std::string name_pattern) {
    for (const Pattern& p : patterns_) {
      if (p.folder == host_folder && EqualNoCase(p.name, name_pattern)) return;
    }
    patterns_.push_back({std::move(host_folder), std::move(name_pattern)});
  }
  // Whether a file of this name could be held at all (asked before any lookup).
  bool MayHold(std::string_view name) const {
    for (const Pattern& p : patterns_) {
      if (WildcardMatch(p.name, name)) return true;
    }
    return false;
  }
  std::optional<std::string> KeyOf(std::string_view host_folder, std::string_view name) const {
    for (const Pattern& p : patterns_) {
      if (p.folder == host_folder && WildcardMatch(p.name, name)) {
        return (host_folder == "/" ? std::string() : std::string(host_folder)) + "/" +
               LowerAscii(name);
      }
    }
    return std::nullopt;
  }
  std::optional<std::string> KeyOfHost(const std::string& host) const {
    if (patterns_.empty()) return std::nullopt;
    const std::size_t slash = host.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string_view name = std::string_view(host).substr(slash + 1);
    if (!MayHold(name)) return std::nullopt;
    return KeyOf(slash == 0 ? std::string("/") : host.substr(0, slash), name);
  }
  bool Empty() const { return patterns_.empty(); }
  HeldFile* Find(const std::string& key) {
    auto it = files_.find(key);
    return it == files_.end() ? nullptr : &it->second;
  }
  HeldFile& Take(const std::string& key) { return files_[key]; }
  // Moves a held file to the disk under its path (it is then read and written there); answers
  // errno of a failure, 0 on success.
  int WriteOut(const std::string& key) {
    auto it = files_.find(key);
    if (it == files_.end()) return 0;
    int err = 0;
    if (it->second.present) {
      Fd fd(::open(it->second.shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      err = fd.get() < 0 ? errno : WriteFully(fd.get(), it->second.bytes);
      if (err == 0) err = fd.Close();
    }
    files_.erase(it);
    return err;
  }
  // A held file deleted or renamed away. A fixed name ("subject.tmp") stays known as absent,
  // which spares the look on the disk at its next use; a name of a wildcard pattern (an outbox
  // mail's, one per mail) is forgotten, so that memory does not grow with the names used.
  void Gone(const std::string& key) {
    const std::size_t slash = key.rfind('/');
    const std::string folder = slash == 0 ? "/" : key.substr(0, slash);
    const std::string_view name = std::string_view(key).substr(slash + 1);
    for (const Pattern& p : patterns_) {
      if (p.folder == folder && p.name.find_first_of("*?") == std::string::npos &&
          EqualNoCase(p.name, name)) {
        HeldFile& f = files_[key];
        f.present = false;
        f.bytes.clear();
        return;
      }
    }
    files_.erase(key);
  }
  std::unordered_map<std::string, HeldFile>& files() { return files_; }

  // Takes a held path into memory as the tools write it: the disk copy goes.
  // Null when the disk has something else than a regular file there (a link, a device), which
  // the write then goes to as it would for a tool's own process.
  HeldFile* TakeForTool(const std::string& key, const std::string& host) {
    if (HeldFile* f = Find(key)) return f;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return nullptr;
      ::unlink(host.c_str());
    }
    HeldFile& f = files_[key];
    f.shown = host;
    return &f;
  }

  // ---- the files as our own tools see them ----
  bool Read(const std::string& path, std::string& bytes) override {
    if (const std::optional<std::string> key = KeyOfHost(path)) {
      if (const HeldFile* f = Find(*key)) {
        if (!f->present) return false;
        bytes = f->bytes;
        return true;
      }
    }
    return ToolFiles::Read(path, bytes);
  }
  bool WriteReplacing(const std::string& path, std::string_view bytes) override {
    if (const std::optional<std::string> key = KeyOfHost(path)) {
      if (bytes.size() > kMaxHeldBytes) {
        files_.erase(*key);  // no copy on the disk while held: the disk's file is written anew
        return ToolFiles::WriteReplacing(path, bytes);
      }
      if (HeldFile* f = TakeForTool(*key, path)) {
        f->present = true;
        f->bytes.assign(bytes);
        return true;
      }
    }
    return ToolFiles::WriteReplacing(path, bytes);
  }
  bool Same(const std::string& a, const std::string& b) override {
    const std::optional<std::string> ka = KeyOfHost(a), kb = KeyOfHost(b);
    if ((ka && Find(*ka) != nullptr) || (kb && Find(*kb) != nullptr)) return ka && kb && *ka == *kb;
    return ToolFiles::Same(a, b);
  }
  void RemoveFile(const std::string& path) override {
    if (const std::optional<std::string> key = KeyOfHost(path)) {
      if (Find(*key) != nullptr) {
        Gone(*key);
        return;
      }
    }
    ToolFiles::RemoveFile(path);
  }
  bool FolderHas(const std::string& folder, std::string_view name) override {
    if (const std::optional<std::string> key = KeyOf(folder, name)) {
      if (const HeldFile* f = Find(*key)) return f->present;
    }
    return MatchEntry(folder, name, spellings_.get()).has_value();
  }

 private:
  struct Pattern {
    std::string folder;  // host path
    std::string name;    // DOS name pattern
  };
  std::shared_ptr<FolderSpellings> spellings_;
  std::vector<Pattern> patterns_;
  std::unordered_map<std::string, HeldFile> files_;
};

namespace {

// Writes `bytes` as the new file `host`, which must not exist (58): whole or not at all, so a
// failure or a kill half-way never leaves part of it under its name.
// With `flush` the file and its name are on the disk when this returns.
void WriteNewWhole(const std::string& host, std::string_view bytes, mode_t mode,
                   bool flush = false) {
  const std::string dir = HostParent(host);
  Fd fd(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (fd.get() >= 0) {
    int err = WriteFully(fd.get(), bytes);
    if (err == 0 && flush && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
      }
    }
    if (err == EEXIST) Fail(kErrFileExists, "rename to " + host + ": file exists");
    if (err != 0) FailPath(err, "write", host);
    if (int close_err = fd.Close()) FailErrno(close_err, "close " + host);
    if (flush) {
      Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() >= 0) ::fsync(folder.get());
    }
    return;
  }
  // No unnamed files on this file system: a temporary name beside it, renamed when whole.
  const std::string temp = host + ".postrix-new";
  WriteHost(temp, bytes, O_TRUNC, mode);
  if (flush) {
    Fd written(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() >= 0) ::fsync(written.get());
  }
  int rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, host.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) rc = ::link(temp.c_str(), host.c_str());
  const int err = rc == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (err == EEXIST) Fail(kErrFileExists, "rename to " + host + ": file exists");
  if (err != 0) FailPath(err, "rename to", host);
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
  bool rewrite = false;  // opened by OpenForRewrite
  std::string buffer;
  FaultPlan* faults = nullptr;
  // A file held in memory: its key there (`path` is then the host path it stands for).
  std::shared_ptr<MemoryFiles> memory;
  std::string key;

  // Writes the buffer out; an injected failure writes half of it first.
  int WriteBuffer(int to) {
    int err = 0;
    if (faults != nullptr) err = faults->Before("write", path);
    const std::string_view part =
        err != 0 ? std::string_view(buffer).substr(0, buffer.size() / 2) : buffer;
    if (memory) {
      if (HeldFile* f = memory->Find(key)) {
        f->present = true;
        f->bytes.append(part);
        if (f->bytes.size() > kMaxHeldBytes) {
          const int out_err = memory->WriteOut(key);
          if (err == 0) err = out_err;
        }
      } else {
        // Written out to the disk for a program started meanwhile: the rest goes after it.
        Fd disk(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
        const int disk_err = disk.get() < 0 ? errno : WriteFully(disk.get(), part);
        if (err == 0) err = disk_err;
      }
    } else if (err != 0) {
      WriteFully(to, part);
    } else {
      err = WriteFully(to, buffer);
    }
    buffer.clear();
    return err;
  }
  void Flush() {
    if ((fd >= 0 || memory) && !buffer.empty()) {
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
  impl_->fd = append ? ::open(impl_->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0666)
                     : OpenForRewrite(impl_->path, 0666);
  impl_->rewrite = !append;
  if (impl_->fd < 0) FailPath(errno, append ? "append" : "create", impl_->path);
}

TextWriter::TextWriter(std::shared_ptr<MemoryFiles> memory, std::string key, std::string host_path,
                       FaultPlan* faults)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(host_path);
  impl_->faults = faults;
  impl_->memory = std::move(memory);
  impl_->key = std::move(key);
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
  if (impl_->memory) {
    if (impl_->buffer.empty()) return;
    if (int err = impl_->WriteBuffer(-1); err != 0) FailErrno(err, "write " + impl_->path);
    return;
  }
  if (impl_->fd < 0) return;
  int fd = impl_->fd;
  impl_->fd = -1;
  int err = impl_->buffer.empty() ? 0 : impl_->WriteBuffer(fd);
  if (impl_->rewrite) {  // also after a failed write: no old text after the part written
    const int cut_err = FinishRewrite(fd);
    if (err == 0) err = cut_err;
  }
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

FileSystem::FileSystem(std::string host_cwd)
    : spellings_(std::make_shared<FolderSpellings>()),
      memory_(std::make_shared<MemoryFiles>(spellings_)) {
  std::string normal = std::filesystem::absolute(host_cwd).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  cwd_ = normal;
}

// The folder part of a path is resolved once and kept (FolderSpellings::KeptPath) for as long
// as its folders stay as they were; the last name is looked up each time, as files come and
// go far more often than folders.
std::string FileSystem::Resolve(std::string_view dos_path, bool* missing) const {
  std::vector<std::string> looked_in;
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  const std::size_t split = dos_path.find_last_of("\\/");
  const std::string_view name =
      split == std::string_view::npos ? dos_path : dos_path.substr(split + 1);
  if (EqualNoCase(name, "NUL")) return kNullDevice;
  if (split == std::string_view::npos || name == "." || name == "..") {
    return ResolveLookingIn(dos_path, looked_in);
  }
  // A folder given as such ("work\\") is a folder part whole.
  const bool whole = name.empty();
  const std::string_view folder = dos_path.substr(0, split + 1);
  std::string key = cwd_;
  key += '\0';
  key += folder;
  std::string dir;
  if (std::optional<std::string> kept = spellings_->KeptPath(key)) {
    dir = std::move(*kept);
  } else {
    dir = ResolveLookingIn(folder, looked_in);
    if (dir == kNullDevice) return ResolveLookingIn(dos_path, looked_in);  // "nul\x"
    spellings_->KeepPath(key, dir, looked_in);
  }
  if (whole) return dir;
  // A file held in memory has no copy on the disk to look for.
  std::optional<std::string> entry;
  const std::optional<std::string> held = memory_->KeyOf(dir, name);
  if (!held || memory_->Find(*held) == nullptr) {
    entry = MatchEntry(dir, name, spellings_.get());
    // Not found in its folder, or the folder itself is not there.
    if (!entry && missing != nullptr) *missing = true;
  }
  if (dir == "/") dir.clear();
  dir += "/";
  dir += entry ? *entry : std::string(name);
  return dir;
}

std::string FileSystem::ResolveLookingIn(std::string_view dos_path,
                                         std::vector<std::string>& looked_in) const {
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
    const std::string& dir = out.empty() ? std::string("/") : out;
    looked_in.push_back(dir);
    std::optional<std::string> entry = MatchEntry(dir, name, spellings_.get());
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
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (const HeldFile* f = InMemory(*key)) return f->present;
  }
  bool missing = false;
  const std::string host = Resolve(dos_path, &missing);
  struct stat st;
  return !missing && ::stat(host.c_str(), &st) == 0;
}

bool FileSystem::IsFile(std::string_view dos_path) const {
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (const HeldFile* f = InMemory(*key)) return f->present;
  }
  bool missing = false;
  const std::string host = Resolve(dos_path, &missing);
  return !missing && StatIs(host, S_IFREG);
}

bool FileSystem::IsDir(std::string_view dos_path) const {
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (InMemory(*key) != nullptr) return false;
  }
  bool missing = false;
  const std::string host = Resolve(dos_path, &missing);
  return !missing && StatIs(host, S_IFDIR);
}

// The name part of the pattern follows its last separator (or a drive prefix). An empty
// name part ("work\") lists every file.
std::vector<std::string> FileSystem::List(std::string_view dos_pattern) const {
  std::vector<std::string> names;
  VisitList(dos_pattern, [&names](std::string_view name) { names.emplace_back(name); });
  return names;
}

void FileSystem::VisitList(std::string_view dos_pattern,
                           const std::function<void(std::string_view upper_name)>& visit) const {
  auto [folder, pattern] = SplitPattern(dos_pattern);
  if (pattern.empty()) pattern = "*";

  std::string dir = Resolve(folder);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::string prefix = dir == "/" ? "/" : dir + "/";
  std::string upper;
  try {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
      bool file = e->d_type == DT_REG;
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        file = StatIs(prefix + e->d_name, S_IFREG);
      }
      if (!file) continue;
      upper = UpperAscii(name);
      visit(upper);
    }
  } catch (...) {
    ::closedir(d);
    throw;
  }
  ::closedir(d);
  // Files held in memory in this folder (none of them is on the disk).
  for (const auto& [key, held] : memory_->files()) {
    const std::size_t slash = key.rfind('/');
    const std::string_view name = std::string_view(key).substr(slash + 1);
    if (held.present && key.substr(0, slash == 0 ? 1 : slash) == dir &&
        WildcardMatch(pattern, name)) {
      visit(UpperAscii(name));
    }
  }
}

void FileSystem::Delete(std::string_view dos_path) {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("delete", shown);
    if (HeldFile* f = TakeIntoMemory(*key, shown, false)) {
      if (!f->present) FailPath(ENOENT, "delete", shown);
      memory_->Gone(*key);
      return;
    }
  }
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
  if (MemoryKey(from) || MemoryKey(to)) {
    RenameHeld(from, to);
    return;
  }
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

// A rename where either side is held in memory: the bytes move; a file that lands outside
// memory is written to the disk whole (WriteNewWhole), with the source's permission bits when
// it came from the disk.
void FileSystem::RenameHeld(std::string_view from, std::string_view to) {
  std::string shown_from, shown_to;
  const std::optional<std::string> key_from = MemoryKey(from, &shown_from);
  const std::optional<std::string> key_to = MemoryKey(to, &shown_to);
  HeldFile* source = key_from ? TakeIntoMemory(*key_from, shown_from, true) : nullptr;
  const std::string src = source != nullptr ? shown_from : Resolve(from);
  Inject("rename", src);
  std::string bytes;
  mode_t mode = 0666;
  if (source != nullptr) {
    if (!source->present) FailPath(ENOENT, "rename", src);
    bytes = source->bytes;
  } else {
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0) FailPath(errno, "rename", src);
    bytes = ReadHost(src);
    mode = st.st_mode & 07777;
  }
  HeldFile* target = key_to ? TakeIntoMemory(*key_to, shown_to, false) : nullptr;
  if (target == source && target != nullptr) return;  // the same file
  const std::string dst = target != nullptr ? shown_to : Resolve(to);
  if (target != nullptr && target->present) {
    Fail(kErrFileExists, "rename to " + dst + ": file exists");
  }
  if (target != nullptr && bytes.size() > kMaxHeldBytes) {
    memory_->files().erase(*key_to);  // too big to hold: onto the disk, where no copy is
    target = nullptr;
  }
  if (target != nullptr) {
    target->present = true;
    target->bytes = std::move(bytes);
  } else {
    WriteNewWhole(dst, bytes, mode);  // fails with 58 when `dst` exists
  }
  if (source != nullptr) {
    memory_->Gone(*key_from);
  } else if (::unlink(src.c_str()) != 0) {
    const int err = errno;
    if (target != nullptr) target->present = false;
    if (target == nullptr) ::unlink(dst.c_str());
    FailPath(err, "rename", src);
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
  std::string shown;
  const std::optional<std::string> key_from = MemoryKey(from, &shown);
  if (const HeldFile* f = key_from ? InMemory(*key_from) : nullptr) {
    Inject("copy", shown);
    if (!f->present) FailPath(ENOENT, "open", shown);
    const std::string bytes = f->bytes;  // `to` may be `from`
    WriteAll(to, bytes);
    return;
  }
  std::string src = Resolve(from);
  Inject("copy", src);
  std::string bytes = ReadHost(src);
  if (MemoryKey(to)) {
    WriteAll(to, bytes);
    return;
  }
  struct stat st;
  mode_t mode = ::stat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666;
  WriteHost(Resolve(to), bytes, O_TRUNC, mode);
}

std::uint64_t FileSystem::Size(std::string_view dos_path) const {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    if (const HeldFile* f = InMemory(*key)) {
      if (!f->present) FailPath(ENOENT, "size of", shown);
      return f->bytes.size();
    }
  }
  std::string host = Resolve(dos_path);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) FailPath(errno, "size of", host);
  if (S_ISDIR(st.st_mode)) Fail(kErrPathAccess, "size of " + host + ": a folder");
  return static_cast<std::uint64_t>(st.st_size);
}

std::string FileSystem::ReadAll(std::string_view dos_path) const {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    if (const HeldFile* f = InMemory(*key)) {
      Inject("read", shown);
      if (!f->present) FailPath(ENOENT, "open", shown);
      return f->bytes;
    }
  }
  std::string host = Resolve(dos_path);
  Inject("read", host);
  return ReadHost(host);
}

void FileSystem::WriteAll(std::string_view dos_path, std::string_view bytes) {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("write", shown);
    if (HeldFile* f = TakeIntoMemory(*key, shown, false)) {
      if (bytes.size() <= kMaxHeldBytes) {
        f->present = true;
        f->bytes.assign(bytes);
        return;
      }
      memory_->files().erase(*key);  // too big to hold: on the disk, where no copy is now
    }
  }
  std::string host = Resolve(dos_path);
  Inject("write", host);
  WriteHost(host, bytes, O_TRUNC, 0666);
}

void FileSystem::WriteReplacing(std::string_view dos_path, std::string_view bytes,
                                std::string_view temp_path, bool flush) {
  if (MemoryKey(dos_path)) {  // in memory a write is whole at once
    WriteAll(dos_path, bytes);
    return;
  }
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
  if (err == 0 && flush && ::fsync(fd.get()) != 0) err = errno;
  if (int close_err = fd.Close(); err == 0) err = close_err;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    FailPath(err, "replace", target);
  }
  if (!flush) return;
  // The rename itself reaches the disk with the folder.
  Fd dir(::open(HostParent(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

void FileSystem::WriteNew(std::string_view dos_path, std::string_view bytes, bool flush) {
  std::string shown;
  if (MemoryKey(dos_path, &shown)) {  // held: a write in memory is whole at once
    if (Exists(dos_path)) Fail(kErrFileExists, "create " + shown + ": file exists");
    WriteAll(dos_path, bytes);
    return;
  }
  const std::string host = Resolve(dos_path);
  if (host == kNullDevice) return;
  Inject("write", host);
  WriteNewWhole(host, bytes, 0666, flush);
}

void FileSystem::FlushToDisk(std::string_view dos_folder) {
  const std::string host = Resolve(dos_folder);
  Inject("flush", host);
  Fd dir(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) FailPath(errno, "flush", host);
  if (::syncfs(dir.get()) != 0) FailErrno(errno, "flush " + host);
}

TextReader FileSystem::OpenText(std::string_view dos_path, std::size_t start) const {
  return TextReader(ReadAll(dos_path), start);
}

TextWriter FileSystem::CreateText(std::string_view dos_path) {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("create", shown);
    if (HeldFile* f = TakeIntoMemory(*key, shown, false)) {
      f->present = true;
      f->bytes.clear();
      return TextWriter(memory_, *key, shown, faults_);
    }
  }
  std::string host = Resolve(dos_path);
  bool null_device = host == kNullDevice;
  if (!null_device) Inject("create", host);
  return TextWriter(std::move(host), false, null_device, faults_);
}

TextWriter FileSystem::AppendText(std::string_view dos_path) {
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("append", shown);
    if (HeldFile* f = TakeIntoMemory(*key, shown, true)) {
      f->present = true;
      return TextWriter(memory_, *key, shown, faults_);
    }
  }
  std::string host = Resolve(dos_path);
  bool null_device = host == kNullDevice;
  if (!null_device) Inject("append", host);
  return TextWriter(std::move(host), true, null_device, faults_);
}

// A file the user may only read is opened for reading; writing to it then fails with 70.
BinaryFile FileSystem::OpenBinary(std::string_view dos_path) {
  if (MemoryKey(dos_path)) WriteOutMemoryFiles();  // byte access is the disk's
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

std::optional<std::string> FileSystem::KeptAnswer(const std::string& question) const {
  return spellings_->KeptPath(std::string(1, '\1') + question);
}

void FileSystem::KeepAnswer(const std::string& question, const std::string& answer,
                            const std::vector<std::string>& host_folders) const {
  spellings_->KeepPath(std::string(1, '\1') + question, answer, host_folders);
}

void FileSystem::KeepInMemory(std::string_view dos_pattern) {
  auto [folder, name] = SplitPattern(dos_pattern);
  if (name.empty()) return;
  memory_->Add(Resolve(folder), std::string(name));
}

bool FileSystem::HeldInMemory(std::string_view dos_path) const {
  return MemoryKey(dos_path).has_value();
}

void FileSystem::WriteOutMemoryFiles() {
  // Every file leaves memory, also when one of them cannot be written (the first failure is
  // reported once all have been tried): a file on neither side is a missing scratch file, one
  // on both sides would be two versions of it.
  std::unordered_map<std::string, HeldFile> files;
  files.swap(memory_->files());
  std::exception_ptr failure;
  for (const auto& [key, held] : files) {
    try {
      // No other spelling of the name is on the disk.
      if (held.present) WriteNewWhole(held.shown, held.bytes, 0666);
    } catch (const Failure&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

tools::ToolFiles& FileSystem::ToolFileAccess() {
  return *memory_;
}

std::optional<std::string> FileSystem::MemoryKey(std::string_view dos_path,
                                                 std::string* shown) const {
  if (memory_->Empty()) return std::nullopt;
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  auto [folder, name] = SplitPattern(dos_path);
  if (name.empty() || name == "." || name == ".." || !memory_->MayHold(name)) return std::nullopt;
  const std::string dir = Resolve(folder);
  std::optional<std::string> key = memory_->KeyOf(dir, name);
  if (key && shown != nullptr)
    *shown = (dir == "/" ? std::string() : dir) + "/" + std::string(name);
  return key;
}

HeldFile* FileSystem::InMemory(const std::string& key) const {
  return memory_->Find(key);
}

HeldFile* FileSystem::TakeIntoMemory(const std::string& key, const std::string& shown,
                                     bool keep_text) {
  if (HeldFile* f = memory_->Find(key)) return f;
  // The disk copy in whatever spelling it has there, looked up in the folder the key names
  // (resolving the whole host path would follow every folder above it, /tmp included).
  const std::size_t slash = shown.rfind('/');
  const std::string folder = slash == 0 ? "/" : shown.substr(0, slash);
  const std::optional<std::string> entry =
      MatchEntry(folder, std::string_view(shown).substr(slash + 1), spellings_.get());
  const std::string host = entry ? (slash == 0 ? "/" : folder + "/") + *entry : shown;
  struct stat st;
  HeldFile taken;
  if (::lstat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return nullptr;
    if (keep_text) taken.bytes = ReadHost(host);
    if (::unlink(host.c_str()) != 0) FailPath(errno, "delete", host);
    taken.present = true;
  }
  taken.shown = shown;
  HeldFile& f = memory_->Take(key);
  f = std::move(taken);
  return &f;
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
