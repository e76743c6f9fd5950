// Which spellings the host folders hold, kept up to date with inotify.
#include "platform/folder_spellings.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/host_io.h"
#include "platform/host_names.h"

namespace postrix {

using hostfs::EqualNoCase;
using hostfs::LowerAscii;
using hostfs::UpperAscii;

FolderSpellings::~FolderSpellings() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FolderSpellings::FindMixed(const std::string& dir, std::string_view name,
                                                      bool held) {
  const Folder* folder = Current(dir, held);
  if (folder == nullptr) return std::nullopt;
  const auto names = folder->mixed.find(UpperAscii(name));
  if (names == folder->mixed.end() || names->second.empty()) return std::string();
  return names->second.front();
}

bool FolderSpellings::NoUpperCase(const std::string& dir, bool held) {
  const Folder* folder = Current(dir, held);
  return folder != nullptr && !folder->many_upper && folder->upper.empty();
}

bool FolderSpellings::NoSuchName(const std::string& dir, std::string_view name, bool held) {
  const Folder* folder = Current(dir, held);
  return folder != nullptr && !folder->names.MayHave(name);
}

bool FolderSpellings::NoNames(const std::string& dir, bool held) {
  const Folder* folder = Current(dir, held);
  return folder != nullptr && folder->names.KnownEmpty();
}

bool FolderSpellings::Absent(const std::string& dir) {
  // A folder followed is there as far as the notices tell: they are read when it is used.
  if (fd_ < 0 || folders_.empty() || folders_.find(dir) != folders_.end()) return false;
  Drain();
  return AbsentNow(dir);
}

// The nearest folder on the way that is followed (found among the few followed, where a walk
// up a long path would hash each of its folders): the name of the next folder on the way is
// absent there when its lookup found none (Remember keeps that only until a name comes or goes).
bool FolderSpellings::AbsentNow(const std::string& dir) {
  if (folders_.empty() || folders_.find(dir) != folders_.end()) return false;
  const std::string* nearest = nullptr;
  for (const auto& [path, folder] : folders_) {
    const std::size_t size = path == "/" ? 0 : path.size();
    if (dir.size() > size + 1 && dir[size] == '/' && dir.compare(0, size, path, 0, size) == 0 &&
        (nearest == nullptr || path.size() > nearest->size())) {
      nearest = &path;
    }
  }
  if (nearest == nullptr) return false;
  const std::size_t start = *nearest == "/" ? 1 : nearest->size() + 1;
  const std::size_t end = dir.find('/', start);
  const std::string leaf = dir.substr(start, end == std::string::npos ? end : end - start);
  const Folder* folder = Followed(*nearest);
  if (folder == nullptr || leaf.empty()) return false;
  const auto it = folder->looked.find(leaf);
  return it != folder->looked.end() && it->second.empty();
}

std::optional<std::string> FolderSpellings::Looked(const std::string& dir, std::string_view name,
                                                   bool held) {
  // Only in a folder already followed: starting to follow one reads it whole.
  if (folders_.find(dir) == folders_.end()) return std::nullopt;
  const Folder* folder = Current(dir, held);
  if (folder == nullptr) return std::nullopt;
  const auto it = folder->looked.find(std::string(name));
  if (it == folder->looked.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> FolderSpellings::Changes(const std::string& dir) {
  const auto it = folders_.find(dir);
  if (it == folders_.end()) return std::nullopt;
  return it->second.changes;
}

void FolderSpellings::Remember(const std::string& dir, std::string_view name,
                               const std::string& entry, std::uint64_t changes) {
  const auto it = folders_.find(dir);
  if (it == folders_.end() || it->second.changes != changes) return;
  Folder& folder = it->second;
  // When full, one answer makes room for the new one: the memory that answers take stays the
  // same from one lookup to the next instead of growing to the bound and falling back to none.
  if (folder.looked.size() >= kMaxLooked && folder.looked.count(std::string(name)) == 0) {
    folder.looked.erase(folder.looked.begin());
  }
  folder.looked[std::string(name)] = entry;
}

// A kept folder's handle is right while the path is (no name on the way has come or gone) and
// the folder itself has not been moved or removed (which ends its watch, and its Folder);
// a path through a link is also looked at, since the link's target can change unseen.
std::optional<std::string> FolderSpellings::KeptPath(
    const std::string& key, std::shared_ptr<const hostfs::FolderHandle>* handle, bool look) {
  const std::string* kept = Kept(key, handle, look);
  if (kept == nullptr) return std::nullopt;
  return *kept;
}

const std::string* FolderSpellings::Kept(const std::string& key,
                                         std::shared_ptr<const hostfs::FolderHandle>* handle,
                                         bool look) {
  if (fd_ < 0) return nullptr;
  if (look) Drain();
  auto it = paths_.find(key);
  if (it == paths_.end()) return nullptr;
  KeptPathEntry& entry = it->second;
  if (entry.forgets != forgets_ && !FindFolders(entry)) {
    paths_.erase(it);
    return nullptr;
  }
  for (std::size_t i = 0; i < entry.looked_in.size(); ++i) {
    if (entry.folders[i]->changes != entry.looked_in[i].second) {
      paths_.erase(it);
      return nullptr;
    }
  }
  if (entry.file_wd >= 0) {
    auto file = files_.find(entry.file_wd);
    if (file == files_.end() || file->second != entry.file_changes) {
      paths_.erase(it);
      return nullptr;
    }
  }
  if (entry.handle) {
    const Folder* folder = entry.self;
    bool right = folder->handle != nullptr;
    if (right && entry.through_link && look) {
      struct stat st;
      right = ::stat(entry.host.c_str(), &st) == 0 && st.st_dev == folder->dev &&
              st.st_ino == folder->ino;
      if (!right) Forget(folder->wd);
    }
    if (!right) {
      paths_.erase(key);  // `it` may have gone with the folder forgotten
      return nullptr;
    }
    if (handle != nullptr) *handle = folder->handle;
  }
  return &entry.host;
}

bool FolderSpellings::FindFolders(KeptPathEntry& entry) {
  entry.folders.clear();
  for (const auto& [dir, changes] : entry.looked_in) {
    auto folder = folders_.find(dir);
    if (folder == folders_.end()) return false;
    entry.folders.push_back(&folder->second);
  }
  entry.self = nullptr;
  if (entry.handle) {
    auto folder = folders_.find(entry.host);
    if (folder == folders_.end()) return false;
    entry.self = &folder->second;
  }
  entry.forgets = forgets_;
  return true;
}

std::uint32_t FolderSpellings::FolderNumber(const std::string& host) {
  for (std::size_t i = 0; i < numbered_.size(); ++i) {
    if (numbered_[i] == host) return static_cast<std::uint32_t>(i);
  }
  numbered_.push_back(host);
  return static_cast<std::uint32_t>(numbered_.size() - 1);
}

void FolderSpellings::KeepPath(const std::string& key, const std::string& host,
                               const std::vector<std::string>& dirs, bool folder) {
  if (paths_.size() >= kMaxPaths) paths_.clear();
  KeptPathEntry entry;
  entry.host = host;
  for (const std::string& dir : dirs) {
    // A folder that is not there comes as a new name in the folder above it, which is one of
    // `dirs` too (a path's ".." may lead back to folders that are there after it).
    if (Absent(dir)) continue;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) continue;
    const Folder* looked = Current(dir);
    if (looked == nullptr) return;
    entry.looked_in.emplace_back(dir, looked->changes);
  }
  // A folder path that looked in no folder (the current folder itself) is kept only with its
  // handle, which its own watch keeps right.
  if (folder && entry.looked_in.size() == dirs.size() && Handle(host) != nullptr) {
    entry.handle = true;
    char real[PATH_MAX];
    // The current folder (no folder looked in) has no parent followed here to tell when it
    // goes: it is looked at like a path through a link.
    entry.through_link = dirs.empty() || ::realpath(host.c_str(), real) == nullptr || host != real;
  }
  if (entry.looked_in.empty() && !entry.handle) return;
  paths_[key] = std::move(entry);
}

void FolderSpellings::KeepFileAnswer(const std::string& key, const std::string& answer,
                                     const std::vector<std::string>& dirs, const std::string& file,
                                     const struct stat& seen) {
  if (fd_ < 0) return;
  if (files_.size() >= kMaxFiles) {
    for (const auto& [wd, changes] : files_) ::inotify_rm_watch(fd_, wd);
    files_.clear();
  }
  const int wd = ::inotify_add_watch(fd_, file.c_str(), kFileEvents);
  if (wd < 0 || dirs_.count(wd) != 0) return;
  const std::uint64_t changes = files_[wd];
  // Watched first, then looked at: a change after this look comes as a notice.
  struct stat st;
  if (::stat(file.c_str(), &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino ||
      st.st_size != seen.st_size || st.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
      st.st_mtim.tv_nsec != seen.st_mtim.tv_nsec || st.st_ctim.tv_sec != seen.st_ctim.tv_sec ||
      st.st_ctim.tv_nsec != seen.st_ctim.tv_nsec) {
    return;
  }
  paths_.erase(key);
  KeepPath(key, answer, dirs);
  auto it = paths_.find(key);
  if (it == paths_.end()) return;
  it->second.file_wd = wd;
  it->second.file_changes = changes;
}

std::shared_ptr<const hostfs::FolderHandle> FolderSpellings::Handle(const std::string& dir) {
  const Folder* known = Current(dir);
  if (known == nullptr) return nullptr;
  Folder& folder = folders_[dir];
  if (folder.handle != nullptr) return folder.handle;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto handle = std::make_shared<const hostfs::FolderHandle>(fd);
  // The folder the watch follows, not one put in its place meanwhile.
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_dev != folder.dev || st.st_ino != folder.ino) return nullptr;
  folder.handle = std::move(handle);
  return folder.handle;
}

const FolderSpellings::Folder* FolderSpellings::Current(const std::string& dir, bool held) {
  if (held) {
    auto it = folders_.find(dir);
    return it == folders_.end() ? nullptr : &it->second;
  }
  if (fd_ < 0 && !failed_) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    failed_ = fd_ < 0;
  }
  if (fd_ < 0) return nullptr;
  Drain();
  if (folders_.find(dir) != folders_.end()) {
    if (const Folder* folder = Followed(dir)) return folder;
    // Still followed: its path names nothing now. Else it names another folder (a link
    // changed), which is followed from now on.
    if (folders_.find(dir) != folders_.end()) return nullptr;
  } else if (AbsentNow(dir)) {  // a folder known to be absent is not looked for
    return nullptr;
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return nullptr;
  if (folders_.size() >= kMaxFolders || !Watch(dir, st)) return nullptr;
  const auto it = folders_.find(dir);
  return it == folders_.end() ? nullptr : &it->second;
}

const FolderSpellings::Folder* FolderSpellings::Followed(const std::string& dir) {
  auto it = folders_.find(dir);
  if (it == folders_.end()) return nullptr;
  // Looked at once per look at the notices: within one operation the path is taken to name
  // the same folder throughout.
  if (it->second.verified == reads_) return &it->second;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return nullptr;
  if (it->second.dev == st.st_dev && it->second.ino == st.st_ino) {
    it->second.verified = reads_;
    return &it->second;
  }
  Forget(it->second.wd);  // the path names another folder now (a link changed)
  return nullptr;
}

bool FolderSpellings::Watch(const std::string& dir, const struct stat& st) {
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
  folder.verified = reads_;
  dirs_[wd] = dir;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") folder.names.Add(name);
    Add(folder, name);
  }
  ::closedir(d);
  Drain(true);
  // A name that came or went while the folder was read may have been counted wrongly (a name
  // gone before it was read, sharing its hash with one that stays, would take that one's
  // count away): the names are not known for this folder then.
  if (auto it = folders_.find(dir);
      it != folders_.end() && it->second.wd == wd && it->second.changes != 0) {
    it->second.names.Forget();
  }
  return true;
}

bool FolderSpellings::HasUpper(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

void FolderSpellings::Add(Folder& folder, std::string_view name) {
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

void FolderSpellings::Remove(Folder& folder, std::string_view name) {
  if (!HasUpper(name)) return;
  folder.upper.erase(std::string(name));
  auto it = folder.mixed.find(UpperAscii(name));
  if (it == folder.mixed.end()) return;
  std::erase(it->second, std::string(name));
  if (it->second.empty()) folder.mixed.erase(it);
}

void FolderSpellings::Forget(int wd) {
  auto dir = dirs_.find(wd);
  if (dir == dirs_.end()) return;
  ++forgets_;
  folders_.erase(dir->second);
  dirs_.erase(dir);
  ::inotify_rm_watch(fd_, wd);
}

void FolderSpellings::Drain(bool always) {
  if (looks_ > 0) {
    if (looked_ && !always) return;
    looked_ = true;
  }
  ++reads_;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        while (!dirs_.empty()) Forget(dirs_.begin()->first);
        for (const auto& [wd, changes] : files_) ::inotify_rm_watch(fd_, wd);
        files_.clear();
        continue;
      }
      auto dir = dirs_.find(event->wd);
      if (dir == dirs_.end()) {
        if (auto file = files_.find(event->wd); file != files_.end()) {
          if (event->mask & IN_IGNORED) {
            files_.erase(file);
          } else {
            ++file->second;
          }
        }
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        Forget(event->wd);
        continue;
      }
      if (event->len == 0) continue;
      Folder& folder = folders_[dir->second];
      ++folder.changes;
      folder.looked.clear();
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        folder.names.Add(event->name);
        Add(folder, event->name);
      }
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        folder.names.Remove(event->name);
        Remove(folder, event->name);
        // A folder followed here has left its path; while a handle holds it open, its own
        // notice of removal waits for the handle to close.
        if (event->mask & IN_ISDIR) {
          const std::string& parent = dir->second;
          auto child = folders_.find((parent == "/" ? "" : parent) + "/" + event->name);
          if (child != folders_.end()) Forget(child->second.wd);
        }
      }
    }
    // A read that left room for another notice of the longest kind emptied the queue: what
    // comes after it is read at the next look, as it would have been after one more read.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
      return;
    }
  }
}

namespace {
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name,
                                     FolderSpellings* spellings, const hostfs::FolderHandle* handle,
                                     struct stat* seen, bool exact);
}  // namespace

std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name,
                                      FolderSpellings* spellings,
                                      const hostfs::FolderHandle* handle, struct stat* seen,
                                      bool exact) {
  const bool held = handle != nullptr;
  if (seen != nullptr) seen->st_mode = 0;
  if (spellings == nullptr) return FindEntry(dir, name, nullptr, handle, seen, exact);
  // Nothing is in a folder that is not there (a folder held open is there).
  if (!held && spellings->Absent(dir)) return std::nullopt;
  if (std::optional<std::string> known = spellings->Looked(dir, name, held)) {
    if (known->empty()) return std::nullopt;
    return known;
  }
  if (!exact) return FindEntry(dir, name, spellings, handle, seen, false);  // no whole answer
  // Remembered only when the folder was followed all through the lookup and no name came or
  // went meanwhile (a folder first followed half-way could have changed unseen before).
  const std::optional<std::uint64_t> changes = spellings->Changes(dir);
  std::optional<std::string> found = FindEntry(dir, name, spellings, handle, seen, true);
  if (changes) spellings->Remember(dir, name, found.value_or(std::string()), *changes);
  return found;
}

namespace {

// MatchEntry's lookup itself.
std::optional<std::string> FindEntry(const std::string& dir, std::string_view name,
                                     FolderSpellings* spellings, const hostfs::FolderHandle* handle,
                                     struct stat* seen, bool exact) {
  const std::string prefix = dir == "/" ? "/" : dir + "/";
  const bool held = handle != nullptr;
  struct stat st;
  // Whether `entry` is in the folder (a link counts as itself).
  const auto there = [&](const std::string& entry) {
    const bool found = held ? ::fstatat(handle->fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                            : ::lstat((prefix + entry).c_str(), &st) == 0;
    if (found && seen != nullptr) *seen = st;
    return found;
  };
  // In no spelling in the folder: nothing to look up.
  if (spellings != nullptr && spellings->NoSuchName(dir, name, held)) return std::nullopt;
  const std::string lower = LowerAscii(name);
  if (lower != name && spellings != nullptr && spellings->NoUpperCase(dir, held)) {
    // Neither the name as written nor any other spelling of it but the lower-case one.
    if (there(lower)) return lower;
    return std::nullopt;
  }
  if (exact && there(std::string(name))) return std::string(name);
  // A lower-case name that is not there has no other spelling in a folder without upper case.
  if (lower == name && spellings != nullptr && spellings->NoUpperCase(dir, held)) {
    return std::nullopt;
  }
  if (lower != name && there(lower)) return lower;
  const std::string upper = UpperAscii(name);
  if (upper != name && there(upper)) return upper;
  if (spellings != nullptr) {
    if (std::optional<std::string> found = spellings->FindMixed(dir, name, held)) {
      if (found->empty()) return std::nullopt;
      return found;
    }
  }
  DIR* d = nullptr;
  if (held) {
    const int fd = ::openat(handle->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && (d = ::fdopendir(fd)) == nullptr) ::close(fd);
  } else {
    d = ::opendir(dir.c_str());
  }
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

}  // namespace

}  // namespace postrix
