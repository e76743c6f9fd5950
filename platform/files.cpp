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

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/error.h"
#include "platform/folder_spellings.h"
#include "platform/host_io.h"
#include "platform/host_names.h"
#include "platform/memory_files.h"
#include "platform/spare_files.h"

namespace postrix {

using hostfs::EqualNoCase;
using hostfs::FailPath;
using hostfs::Fd;
using hostfs::FinishRewrite;
using hostfs::FolderHandle;
using hostfs::HasDrive;
using hostfs::HostParent;
using hostfs::HostPlace;
using hostfs::IsSeparator;
using hostfs::kNullDevice;
using hostfs::LowerAscii;
using hostfs::OpenForRewrite;
using hostfs::ReadHost;
using hostfs::ReadOpened;
using hostfs::SplitPattern;
using hostfs::StatIs;
using hostfs::UpperAscii;
using hostfs::WriteFully;
using hostfs::WriteHost;
using hostfs::WriteNewWhole;

namespace {

// True when a lookup's `seen` (Locate) tells what the entry is with links followed: it was
// looked at, and is no link.
bool Looked(const struct stat& seen) {
  return seen.st_mode != 0 && !S_ISLNK(seen.st_mode);
}

}  // namespace

FileSystem::FileSystem(std::string host_cwd)
    : spellings_(std::make_shared<FolderSpellings>()),
      memory_(std::make_shared<MemoryFiles>(spellings_)) {
  std::string normal = std::filesystem::absolute(host_cwd).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  cwd_ = normal;
  cwd_number_ = spellings_->FolderNumber(cwd_);
}

// The folder part of a path is resolved once and kept (FolderSpellings::KeptPath) for as long
// as its folders stay as they were; the last name is looked up each time, as files come and
// go far more often than folders.
// The folder is held as a handle with it (FolderSpellings::KeepPath), so the last name is looked
// up and acted on relative to the handle.
std::string FileSystem::Resolve(std::string_view dos_path, bool* missing) const {
  // A file held in memory has no copy on the disk to look for, nor a folder to look at.
  if (!memory_->Empty()) {
    std::string_view path = dos_path;
    if (HasDrive(path)) path.remove_prefix(2);
    const auto [folder, name] = SplitPattern(path);
    if (!name.empty() && name != "." && name != ".." && !EqualNoCase(name, "NUL") &&
        memory_->MayHold(name)) {
      if (const std::string* kept = spellings_->Kept(FolderKey(folder), nullptr, false)) {
        if (const std::optional<std::string> held = memory_->KeyOf(*kept, name);
            held && memory_->Find(*held) != nullptr) {
          return (*kept == "/" ? std::string() : *kept) + "/" + std::string(name);
        }
      }
    }
  }
  return Locate(dos_path, missing).host;
}

HostPlace FileSystem::Locate(std::string_view dos_path, bool* missing, bool folder_handle,
                             struct stat* seen, LastName how, bool on_disk) const {
  if (seen != nullptr) seen->st_mode = 0;
  std::vector<std::string> looked_in;
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  const std::size_t split = hostfs::LastSeparator(dos_path);
  const std::string_view name =
      split == std::string_view::npos ? dos_path : dos_path.substr(split + 1);
  if (EqualNoCase(name, "NUL")) return HostPlace(kNullDevice);
  if (name == "." || name == "..") return HostPlace(ResolveLookingIn(dos_path, looked_in));
  // A folder given as such ("work\\") is a folder part whole; a name without a folder is in
  // the current one.
  const bool whole = name.empty();
  const std::string_view folder =
      split == std::string_view::npos ? std::string_view() : dos_path.substr(0, split + 1);
  const std::string key = FolderKey(folder);
  std::string dir;
  std::shared_ptr<const FolderHandle> handle;
  if (const std::string* kept = spellings_->Kept(key, &handle)) {
    dir = *kept;
  } else {
    dir = folder.empty() ? cwd_ : ResolveLookingIn(folder, looked_in);
    if (dir == kNullDevice) return HostPlace(ResolveLookingIn(dos_path, looked_in));  // "nul\x"
    spellings_->KeepPath(key, dir, looked_in, true);
    if (!spellings_->KeptPath(key, &handle)) handle = nullptr;
  }
  if (whole) {
    if (folder_handle && handle != nullptr) return HostPlace(dir, handle, ".");
    return HostPlace(dir);
  }
  // A file held in memory has no copy on the disk to look for.
  std::optional<std::string> entry;
  const std::optional<std::string> held =
      !on_disk && memory_->MayHold(name) ? memory_->KeyOf(dir, name) : std::nullopt;
  if (!held || memory_->Find(*held) == nullptr) {
    const bool in_handle = handle != nullptr;
    std::optional<std::string> known;
    if (how != LastName::kLookUp) known = spellings_->Looked(dir, name, in_handle);
    if (known) {  // looked up before, and the folder has not changed since
      if (!known->empty()) entry = std::move(*known);
      if (!entry && missing != nullptr) *missing = true;
    } else if (how == LastName::kAsGiven) {
      // In a folder without upper-case names only the lower-case spelling can be there.
      if (spellings_->NoUpperCase(dir, in_handle)) entry = LowerAscii(name);
    } else if (how != LastName::kLookUp && LowerAscii(name) == name &&
               spellings_->NoUpperCase(dir, in_handle)) {
      // The name as given: no other spelling of it can be there.
    } else {
      entry =
          MatchEntry(dir, name, spellings_.get(), handle.get(), seen, how != LastName::kMakeNew);
      // Not found in its folder, or the folder itself is not there.
      if (!entry && missing != nullptr) *missing = true;
    }
  }
  std::string last = entry ? std::move(*entry) : std::string(name);
  if (dir == "/") dir.clear();
  dir += "/";
  dir += last;
  if (handle == nullptr) return HostPlace(std::move(dir));
  return HostPlace(std::move(dir), std::move(handle), std::move(last));
}

std::string FileSystem::ResolveLookingIn(std::string_view dos_path,
                                         std::vector<std::string>& looked_in) const {
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  // `out` is the host path built so far; empty stands for the root.
  std::string out;
  if (dos_path.empty() || !IsSeparator(dos_path.front())) out = cwd_ == "/" ? "" : cwd_;
  std::string_view last;
  // Where `out` goes on into a name found in no spelling: nothing is under it to look for (its
  // folder tells when it comes), until a ".." leads out of it again.
  std::size_t absent = std::string::npos;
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
      if (absent != std::string::npos && out.size() <= absent) absent = std::string::npos;
      continue;
    }
    std::optional<std::string> entry;
    if (absent == std::string::npos) {
      const std::string& dir = out.empty() ? std::string("/") : out;
      looked_in.push_back(dir);
      entry = MatchEntry(dir, name, spellings_.get());
      if (!entry) absent = out.size();
    }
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
  cwd_number_ = spellings_->FolderNumber(cwd_);
}

bool FileSystem::Exists(std::string_view dos_path) const {
  const FolderSpellings::OneLook look(*spellings_);
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (const HeldFile* f = InMemory(*key)) return f->present;
  }
  return OnDisk(dos_path);
}

bool FileSystem::OnDisk(std::string_view dos_path) const {
  bool missing = false;
  struct stat st;
  const HostPlace place = Locate(dos_path, &missing, false, &st, LastName::kLookUp, true);
  if (missing) return false;
  return Looked(st) || ::fstatat(place.dir(), place.at(), &st, 0) == 0;
}

bool FileSystem::IsFile(std::string_view dos_path) const {
  const FolderSpellings::OneLook look(*spellings_);
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (const HeldFile* f = InMemory(*key)) return f->present;
  }
  bool missing = false;
  struct stat st;
  const HostPlace place = Locate(dos_path, &missing, false, &st, LastName::kLookUp, true);
  if (missing) return false;
  return Looked(st) ? S_ISREG(st.st_mode) : StatIs(place, S_IFREG);
}

bool FileSystem::IsDir(std::string_view dos_path) const {
  const FolderSpellings::OneLook look(*spellings_);
  if (const std::optional<std::string> key = MemoryKey(dos_path)) {
    if (InMemory(*key) != nullptr) return false;
  }
  bool missing = false;
  struct stat st;
  const HostPlace place = Locate(dos_path, &missing, false, &st, LastName::kLookUp, true);
  if (missing) return false;
  return Looked(st) ? S_ISDIR(st.st_mode) : StatIs(place, S_IFDIR);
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
  const auto parts = SplitPattern(dos_pattern);
  const std::string_view folder = parts.first;
  const std::string_view pattern = parts.second.empty() ? std::string_view("*") : parts.second;

  // The callback may change the folder: the one look covers the lookup alone.
  const HostPlace place = [&] {
    const FolderSpellings::OneLook look(*spellings_);
    return Locate(folder, nullptr, true);
  }();
  const std::string& dir = place.host;
  DIR* d = nullptr;
  // A folder held open that is known to hold no names has nothing to read on the disk.
  const bool none = place.folder && spellings_->NoNames(dir, true);
  if (!none && place.folder) {  // a descriptor of its own, read from the start
    const int fd = ::openat(place.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && (d = ::fdopendir(fd)) == nullptr) ::close(fd);
  } else if (!none) {
    d = ::opendir(dir.c_str());
  }
  if (d == nullptr && !none) return;
  std::string upper;
  try {
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
      std::string_view name = e->d_name;
      if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
      bool file = e->d_type == DT_REG;
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat st;
        file = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (!file) continue;
      upper = UpperAscii(name);
      visit(upper);
    }
  } catch (...) {
    if (d != nullptr) ::closedir(d);
    throw;
  }
  if (d != nullptr) ::closedir(d);
  // Files held in memory in this folder (none of them is on the disk).
  for (const auto& [key, held] : memory_->files()) {
    const std::size_t slash = key.rfind('/');
    const std::string_view name = std::string_view(key).substr(slash + 1);
    if (held.present && std::string_view(key).substr(0, slash == 0 ? 1 : slash) == dir &&
        WildcardMatch(pattern, name)) {
      visit(UpperAscii(name));
    }
  }
}

void FileSystem::Delete(std::string_view dos_path) {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("delete", shown);
    if (HeldFile* f = TakeIntoMemory(*key, dos_path, shown, false)) {
      if (!f->present) FailPath(ENOENT, "delete", shown);
      memory_->Gone(*key);
      return;
    }
  }
  const HostPlace place = Locate(dos_path);
  const std::string& host = place.host;
  if (host == kNullDevice) Fail(kErrFileNotFound, "delete: the null device is not a file");
  Inject("delete", host);
  if (::unlinkat(place.dir(), place.at(), 0) != 0) FailPath(errno, "delete", host);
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
  const FolderSpellings::OneLook look(*spellings_);
  // The source by its name as given and the target where no other spelling of it is: the
  // rename itself tells a missing source (then looked up in its spellings) and refuses an
  // existing target.
  HostPlace from_place = Locate(from, nullptr, false, nullptr, LastName::kAsGiven);
  const HostPlace to_place = Locate(to, nullptr, false, nullptr, LastName::kMakeNew);
  const std::string& dst = to_place.host;
  if (from_place.host == kNullDevice || dst == kNullDevice) {
    Fail(kErrPathAccess, "rename: the null device cannot be renamed");
  }
  Inject("rename", from_place.host);
  int rc = ::renameat2(from_place.dir(), from_place.at(), to_place.dir(), to_place.at(),
                       RENAME_NOREPLACE);
  if (rc != 0 && errno == ENOENT) {
    struct stat seen;
    from_place = Locate(from, nullptr, false, &seen);
    // The lookup has seen the source (links not followed) unless it found it another way.
    if (seen.st_mode == 0 &&
        ::fstatat(from_place.dir(), from_place.at(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      FailPath(errno, "rename", from_place.host);
    }
    rc = ::renameat2(from_place.dir(), from_place.at(), to_place.dir(), to_place.at(),
                     RENAME_NOREPLACE);
  }
  const std::string& src = from_place.host;
  struct stat st;
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No rename that refuses to replace here: the target is looked at first.
    if (::fstatat(to_place.dir(), to_place.at(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      Fail(kErrFileExists, "rename to " + dst + ": file exists");
    }
    rc = ::renameat(from_place.dir(), from_place.at(), to_place.dir(), to_place.at());
  }
  if (rc == 0) return;
  int err = errno;
  if (err == EEXIST) Fail(kErrFileExists, "rename to " + dst + ": file exists");
  if (err != EXDEV || !StatIs(from_place, S_IFREG)) FailPath(err, "rename to", dst);
  if (::fstatat(from_place.dir(), from_place.at(), &st, 0) != 0) FailPath(errno, "rename", src);
  WriteHost(to_place, ReadHost(from_place), O_EXCL, st.st_mode & 07777);
  if (::unlinkat(from_place.dir(), from_place.at(), 0) != 0) {
    int unlink_err = errno;
    ::unlinkat(to_place.dir(), to_place.at(), 0);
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
  HeldFile* source = key_from ? TakeIntoMemory(*key_from, from, shown_from, true) : nullptr;
  const HostPlace from_place = source != nullptr ? HostPlace(shown_from) : Locate(from);
  const std::string& src = from_place.host;
  Inject("rename", src);
  std::string bytes;
  mode_t mode = 0666;
  if (source != nullptr) {
    if (!source->present) FailPath(ENOENT, "rename", src);
    bytes = source->bytes;
  } else {
    struct stat st;
    if (::fstatat(from_place.dir(), from_place.at(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      FailPath(errno, "rename", src);
    }
    bytes = ReadHost(from_place);
    mode = st.st_mode & 07777;
  }
  HeldFile* target = key_to ? TakeIntoMemory(*key_to, to, shown_to, false) : nullptr;
  if (target == source && target != nullptr) return;  // the same file
  const HostPlace to_place = target != nullptr
                                 ? HostPlace(shown_to)
                                 : Locate(to, nullptr, false, nullptr, LastName::kMakeNew);
  const std::string& dst = to_place.host;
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
    WriteNewWhole(to_place, bytes, mode);  // fails with 58 when `dst` exists
  }
  if (source != nullptr) {
    memory_->Gone(*key_from);
  } else if (::unlinkat(from_place.dir(), from_place.at(), 0) != 0) {
    const int err = errno;
    if (target != nullptr) target->present = false;
    if (target == nullptr) ::unlinkat(to_place.dir(), to_place.at(), 0);
    FailPath(err, "rename", src);
  }
}

// DOS answered an existing folder with "path/file access error".
void FileSystem::MakeDir(std::string_view dos_path) {
  const FolderSpellings::OneLook look(*spellings_);
  const HostPlace place = Locate(dos_path);
  const std::string& host = place.host;
  Inject("make folder", host);
  if (::mkdirat(place.dir(), place.at(), 0777) == 0) return;
  if (errno == EEXIST) Fail(kErrPathAccess, "make folder " + host + ": exists");
  FailPath(errno, "make folder", host);
}

// The copy replaces the target and takes over the source's permission bits when it is new.
void FileSystem::Copy(std::string_view from, std::string_view to) {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  const std::optional<std::string> key_from = MemoryKey(from, &shown);
  if (const HeldFile* f = key_from ? InMemory(*key_from) : nullptr) {
    Inject("copy", shown);
    if (!f->present) FailPath(ENOENT, "open", shown);
    const std::string bytes = f->bytes;  // `to` may be `from`
    WriteAll(to, bytes);
    return;
  }
  const HostPlace from_place = Locate(from);
  Inject("copy", from_place.host);
  std::string bytes = ReadHost(from_place);
  if (MemoryKey(to)) {
    WriteAll(to, bytes);
    return;
  }
  struct stat st;
  mode_t mode = ::fstatat(from_place.dir(), from_place.at(), &st, 0) == 0 && S_ISREG(st.st_mode)
                    ? st.st_mode & 07777
                    : 0666;
  WriteHost(Locate(to), bytes, O_TRUNC, mode);
}

std::uint64_t FileSystem::Size(std::string_view dos_path) const {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    if (const HeldFile* f = InMemory(*key)) {
      if (!f->present) FailPath(ENOENT, "size of", shown);
      return f->bytes.size();
    }
  }
  struct stat st;
  const HostPlace place = Locate(dos_path, nullptr, false, &st);
  const std::string& host = place.host;
  if (!Looked(st) && ::fstatat(place.dir(), place.at(), &st, 0) != 0) {
    FailPath(errno, "size of", host);
  }
  if (S_ISDIR(st.st_mode)) Fail(kErrPathAccess, "size of " + host + ": a folder");
  return static_cast<std::uint64_t>(st.st_size);
}

std::string FileSystem::ReadAll(std::string_view dos_path) const {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    if (const HeldFile* f = InMemory(*key)) {
      Inject("read", shown);
      if (!f->present) FailPath(ENOENT, "open", shown);
      return f->bytes;
    }
  }
  // Opened by the name as given first: the lookup of its spelling only when that fails.
  const HostPlace given = Locate(dos_path, nullptr, false, nullptr, LastName::kAsGiven);
  if (given.host == kNullDevice) return {};
  Fd fd(::openat(given.dir(), given.at(), O_RDONLY | O_CLOEXEC));
  if (fd.get() >= 0) {
    Inject("read", given.host);
    return ReadOpened(fd.get(), given.host);
  }
  if (errno != ENOENT) FailPath(errno, "open", given.host);
  const HostPlace place = Locate(dos_path);
  Inject("read", place.host);
  return ReadHost(place);
}

void FileSystem::WriteAll(std::string_view dos_path, std::string_view bytes) {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  const std::optional<std::string> key = MemoryKey(dos_path, &shown);
  WriteAll(dos_path, key, shown, bytes);
}

void FileSystem::WriteAll(std::string_view dos_path, const std::optional<std::string>& key,
                          const std::string& shown, std::string_view bytes) {
  if (key) {
    Inject("write", shown);
    if (HeldFile* f = TakeIntoMemory(*key, dos_path, shown, false)) {
      if (bytes.size() <= kMaxHeldBytes) {
        f->present = true;
        f->bytes.assign(bytes);
        return;
      }
      memory_->files().erase(*key);  // too big to hold: on the disk, where no copy is now
    }
  }
  const HostPlace place = Locate(dos_path, nullptr, false, nullptr, LastName::kCreate);
  Inject("write", place.host);
  WriteHost(place, bytes, O_TRUNC, 0666);
}

void FileSystem::WriteReplacing(std::string_view dos_path, std::string_view bytes,
                                std::string_view temp_path, bool flush) {
  if (MemoryKey(dos_path)) {  // in memory a write is whole at once
    WriteAll(dos_path, bytes);
    return;
  }
  std::string target = Resolve(dos_path);
  if (target == kNullDevice) return;
  // The caller's temporary name must be beside the path given; it is then made beside the file
  // that path names (through links), where the rename replaces it.
  const std::string given_temp = temp_path.empty() ? std::string() : Resolve(temp_path);
  const bool beside = given_temp.empty() || HostParent(given_temp) == HostParent(target);
  char real[PATH_MAX];
  if (::realpath(target.c_str(), real) != nullptr) target = real;
  if (!beside) {
    Fail(kErrPathAccess, "replace " + target + ": the temporary file is in another folder");
  }
  std::string temp;
  if (temp_path.empty()) {
    std::size_t slash = target.rfind('/');
    std::size_t dot = target.rfind('.');
    temp = target.substr(0, dot != std::string::npos && dot > slash + 1 ? dot : target.size()) +
           ".$$$";
  } else {
    temp = target.substr(0, target.rfind('/') + 1) + given_temp.substr(given_temp.rfind('/') + 1);
  }
  struct stat st;
  mode_t mode = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_mode & 07777 : 0666;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) FailPath(errno, "create", temp);
  int err = FaultPlan::Ask(faults_, "write", temp);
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
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    // Held: a write in memory is whole at once.
    const HeldFile* f = InMemory(*key);
    if (f != nullptr ? f->present : OnDisk(dos_path)) {
      Fail(kErrFileExists, "create " + shown + ": file exists");
    }
    WriteAll(dos_path, key, shown, bytes);
    return;
  }
  const HostPlace place = Locate(dos_path, nullptr, false, nullptr, LastName::kMakeNew);
  if (place.host == kNullDevice) return;
  Inject("write", place.host);
  WriteNewWhole(place, bytes, 0666, flush, spares_ ? spares_->Take(place.folder.get()) : -1);
}

void FileSystem::MakeFilesAhead(const std::vector<std::string>& dos_folders, std::size_t most) {
  std::vector<std::shared_ptr<const FolderHandle>> handles;
  {
    const FolderSpellings::OneLook look(*spellings_);
    for (const std::string& folder : dos_folders) {
      HostPlace place = Locate(folder, nullptr, true);
      if (place.folder && place.name == ".") handles.push_back(std::move(place.folder));
    }
  }
  spares_.reset();
  spares_ = std::make_shared<hostfs::SpareFiles>(std::move(handles), most);
}

void FileSystem::NamesAhead(std::string_view dos_folder, std::vector<std::string> names) {
  if (!spares_) return;
  const FolderSpellings::OneLook look(*spellings_);
  const HostPlace place = Locate(dos_folder, nullptr, true);
  if (place.folder && place.name == ".") spares_->NamesAhead(place.folder.get(), std::move(names));
}

void FileSystem::StopFilesAhead() {
  spares_.reset();
}

void FileSystem::FlushToDisk(std::string_view dos_folder) {
  const FolderFlush flush = PrepareFlush(dos_folder);
  if (const int err = flush.Run(); err != 0) flush.Fail(err);
}

FolderFlush FileSystem::PrepareFlush(std::string_view dos_folder) {
  const FolderSpellings::OneLook look(*spellings_);
  HostPlace place = Locate(dos_folder, nullptr, true);
  Inject("flush", place.host);
  if (place.folder && place.name == ".") {  // the folder's own handle
    return FolderFlush(std::move(place.folder), std::move(place.host));
  }
  const int dir = ::openat(place.dir(), place.at(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) FailPath(errno, "flush", place.host);
  return FolderFlush(std::make_shared<const FolderHandle>(dir), std::move(place.host));
}

std::optional<PreparedMove> FileSystem::PrepareMove(std::string_view from, std::string_view to) {
  if (MemoryKey(from) || MemoryKey(to)) return std::nullopt;
  const FolderSpellings::OneLook look(*spellings_);
  // As Rename finds them.
  HostPlace from_place = Locate(from, nullptr, false, nullptr, LastName::kAsGiven);
  HostPlace to_place = Locate(to, nullptr, false, nullptr, LastName::kMakeNew);
  if (!from_place.folder || !to_place.folder) return std::nullopt;
  PreparedMove move;
  move.from_dir_ = std::move(from_place.folder);
  move.to_dir_ = std::move(to_place.folder);
  move.from_name_ = std::move(from_place.name);
  move.to_name_ = std::move(to_place.name);
  move.from_host_ = std::move(from_place.host);
  move.faults_ = faults_;
  return move;
}

std::optional<PreparedMove> FileSystem::PrepareDelete(std::string_view dos_path) {
  const FolderSpellings::OneLook look(*spellings_);
  if (MemoryKey(dos_path)) return std::nullopt;
  HostPlace place = Locate(dos_path);  // as Delete finds it
  if (!place.folder) return std::nullopt;
  PreparedMove move;
  move.from_dir_ = std::move(place.folder);
  move.from_name_ = std::move(place.name);
  move.from_host_ = std::move(place.host);
  move.faults_ = faults_;
  return move;
}

int PreparedMove::Run(bool& injected) const noexcept {
  injected = false;
  const char* operation = to_dir_ ? "rename" : "delete";
  if (const int err = FaultPlan::Ask(faults_, operation, from_host_); err != 0) {
    injected = true;
    return err;
  }
  const int rc = to_dir_ ? ::renameat2(from_dir_->fd(), from_name_.c_str(), to_dir_->fd(),
                                       to_name_.c_str(), RENAME_NOREPLACE)
                         : ::unlinkat(from_dir_->fd(), from_name_.c_str(), 0);
  return rc == 0 ? 0 : errno;
}

void PreparedMove::Fail(int err) const {
  FailPath(err, to_dir_ ? "rename" : "delete", from_host_);
}

int FaultPlan::Ask(FaultPlan* plan, std::string_view operation, std::string_view host_path) {
  if (plan == nullptr) return 0;
  // Recursive: a test's plan may itself use the file system.
  static std::recursive_mutex one_at_a_time;
  const std::lock_guard<std::recursive_mutex> lock(one_at_a_time);
  return plan->Before(operation, host_path);
}

int FolderFlush::Run() const noexcept {
  return ::syncfs(folder_->fd()) != 0 ? errno : 0;
}

void FolderFlush::Fail(int err) const {
  FailErrno(err, "flush " + host_);
}

TextReader FileSystem::OpenText(std::string_view dos_path, std::size_t start) const {
  return TextReader(ReadAll(dos_path), start);
}

TextWriter FileSystem::CreateText(std::string_view dos_path) {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("create", shown);
    if (HeldFile* f = TakeIntoMemory(*key, dos_path, shown, false)) {
      f->present = true;
      f->bytes.clear();
      return TextWriter(memory_, *key, shown, faults_);
    }
  }
  const HostPlace place = Locate(dos_path);
  bool null_device = place.host == kNullDevice;
  if (!null_device) Inject("create", place.host);
  return TextWriter(place, false, null_device, faults_);
}

TextWriter FileSystem::AppendText(std::string_view dos_path) {
  const FolderSpellings::OneLook look(*spellings_);
  std::string shown;
  if (const std::optional<std::string> key = MemoryKey(dos_path, &shown)) {
    Inject("append", shown);
    if (HeldFile* f = TakeIntoMemory(*key, dos_path, shown, true)) {
      f->present = true;
      return TextWriter(memory_, *key, shown, faults_);
    }
  }
  const HostPlace place = Locate(dos_path);
  bool null_device = place.host == kNullDevice;
  if (!null_device) Inject("append", place.host);
  return TextWriter(place, true, null_device, faults_);
}

// A file the user may only read is opened for reading; writing to it then fails with 70.
BinaryFile FileSystem::OpenBinary(std::string_view dos_path) {
  if (MemoryKey(dos_path)) WriteOutMemoryFiles();  // byte access is the disk's
  const HostPlace place = Locate(dos_path);
  std::string host = place.host;
  Inject("open", host);
  int fd = ::openat(place.dir(), place.at(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    int err = errno;
    fd = ::openat(place.dir(), place.at(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) errno = err;
  }
  if (fd < 0) FailPath(errno, "open", host);
  return BinaryFile(fd, host, faults_);
}

std::optional<std::string> FileSystem::KeptAnswer(const std::string& question, bool look) const {
  return spellings_->KeptPath(std::string(1, '\1') + question, nullptr, look);
}

void FileSystem::KeepAnswer(const std::string& question, const std::string& answer,
                            const std::vector<std::string>& host_folders,
                            const std::string& host_file, const struct stat& seen) const {
  spellings_->KeepFileAnswer(std::string(1, '\1') + question, answer, host_folders, host_file,
                             seen);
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
  const FolderSpellings::OneLook look(*spellings_);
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

std::uint64_t FileSystem::FolderLooks() const {
  return spellings_->Looks();
}

tools::ToolFiles& FileSystem::ToolFileAccess() {
  return *memory_;
}

// The current folder by its number: a key short enough to need no memory of its own for the
// usual folder names.
std::string FileSystem::FolderKey(std::string_view dos_folder) const {
  std::string key;
  key.reserve(1 + sizeof cwd_number_ + dos_folder.size());
  key += '\0';
  key.append(reinterpret_cast<const char*>(&cwd_number_), sizeof cwd_number_);
  key += dos_folder;
  return key;
}

// A file that is in memory is found by its folder as the folders were at the last look at
// them: the operation does not touch the disk, so the notices need not be read for it. Any
// other path is looked up as the disk has it now.
std::optional<std::string> FileSystem::MemoryKey(std::string_view dos_path,
                                                 std::string* shown) const {
  if (memory_->Empty()) return std::nullopt;
  if (HasDrive(dos_path)) dos_path.remove_prefix(2);
  auto [folder, name] = SplitPattern(dos_path);
  if (name.empty() || name == "." || name == ".." || !memory_->MayHold(name)) return std::nullopt;
  const std::string_view leaf = name;  // a lambda may not name a structured binding (clang 14)
  const auto answer = [&](const std::string& dir, std::optional<std::string> key) {
    if (key && shown != nullptr) {
      *shown = (dir == "/" ? std::string() : dir) + "/" + std::string(leaf);
    }
    return key;
  };
  const std::string folder_key = FolderKey(folder);
  const std::string* kept = spellings_->Kept(folder_key, nullptr, false);
  std::optional<std::string> key;
  if (kept != nullptr) {
    key = memory_->KeyOf(*kept, name);
    if (key && memory_->Find(*key) != nullptr) return answer(*kept, std::move(key));
  }
  // The folder as the disk has it now: kept, or resolved anew. The same kept entry (the notices
  // left it as it was) is the same folder, whose key is known already.
  const std::string* now = spellings_->Kept(folder_key, nullptr, true);
  if (now != nullptr && now == kept) return answer(*now, std::move(key));
  const std::string dir = now != nullptr ? *now : Resolve(folder);
  return answer(dir, memory_->KeyOf(dir, name));
}

HeldFile* FileSystem::InMemory(const std::string& key) const {
  return memory_->Find(key);
}

HeldFile* FileSystem::TakeIntoMemory(const std::string& key, std::string_view dos_path,
                                     const std::string& shown, bool keep_text) {
  if (HeldFile* f = memory_->Find(key)) return f;
  // The disk copy in whatever spelling it has there, looked up in its folder (held open).
  bool missing = false;
  struct stat st;
  const HostPlace place = Locate(dos_path, &missing, false, &st);
  HeldFile taken;
  // The lookup has seen the entry (links not followed) unless it knew it another way.
  if (!missing &&
      (st.st_mode != 0 || ::fstatat(place.dir(), place.at(), &st, AT_SYMLINK_NOFOLLOW) == 0)) {
    if (!S_ISREG(st.st_mode)) return nullptr;
    if (keep_text) taken.bytes = ReadHost(place);
    if (::unlinkat(place.dir(), place.at(), 0) != 0) FailPath(errno, "delete", place.host);
    taken.present = true;
  }
  taken.shown = shown;
  HeldFile& f = memory_->Take(key);
  f = std::move(taken);
  return &f;
}

void FileSystem::Inject(std::string_view operation, const std::string& host) const {
  if (faults_ == nullptr || host == kNullDevice) return;
  if (int err = FaultPlan::Ask(faults_, operation, host); err != 0) {
    FailPath(err, std::string(operation), host);
  }
}

}  // namespace postrix
