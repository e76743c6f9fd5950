// Which spellings the host folders that names were looked up in hold, kept up to date with
// inotify: the part of the file layer that spares lookups that cannot succeed.
#pragma once

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/folded_names.h"

namespace postrix {

namespace hostfs {
class FolderHandle;
}

// What the host folders that names were looked up in hold, kept up to date with inotify: the
// names in mixed case ("ReadMe.Txt") and whether any name has an upper-case letter. A name
// found in none of its spellings in lower or upper case can only be one of the mixed-case
// names, so a missing name is answered without reading the folder again; and in a folder
// without upper-case letters (as Linux programs write names) the upper-case names a listing
// answers are looked up in lower case at once. Looking names up so stays linear in the size
// of a folder that a scan goes through or fills with thousands of files. What a lookup found
// (an entry, or none) is remembered until a name comes or goes in the folder, so that a name
// asked for again costs no lookup. When the notices
// cannot be had (no inotify, too many folders, a lost notice) the answers are "unknown" and
// the caller looks names up the long way.
class FolderSpellings {
 public:
  FolderSpellings() = default;
  FolderSpellings(const FolderSpellings&) = delete;
  FolderSpellings& operator=(const FolderSpellings&) = delete;
  ~FolderSpellings();

  // One look at the folders for a whole file operation: while one is alive, the notices
  // waiting are read once, at the first question, instead of at every question (an operation
  // asks about its path several times: for the files held in memory, for the folder, for the
  // name). Only for a stretch in which the operation itself changes nothing on the disk.
  class OneLook {
   public:
    explicit OneLook(FolderSpellings& spellings) : spellings_(spellings) {
      if (spellings_.looks_++ == 0) spellings_.looked_ = false;
    }
    OneLook(const OneLook&) = delete;
    OneLook& operator=(const OneLook&) = delete;
    ~OneLook() { --spellings_.looks_; }

   private:
    FolderSpellings& spellings_;
  };

  // The entry of `dir` whose name equals `name` with letters folded, among the mixed-case
  // names; an empty string when there is none; nullopt when that is not known.
  // `held`: `dir` is the folder of a handle that KeptPath has just answered, so its state is
  // taken as it is, without looking at the folder again.
  std::optional<std::string> FindMixed(const std::string& dir, std::string_view name,
                                       bool held = false);

  // True when it is known that no name in `dir` has an upper-case letter.
  bool NoUpperCase(const std::string& dir, bool held = false);

  // True when it is known that no name in `dir` folds to the letters of `name`: the name is
  // there in no spelling.
  bool NoSuchName(const std::string& dir, std::string_view name, bool held = false);
  // True when it is known that `dir` holds no name at all.
  bool NoNames(const std::string& dir, bool held = false);
  // True when it is known that there is no `dir`: it, or a folder on its way, was looked up
  // (MatchEntry) in a folder followed here and found in no spelling, and no name has come or
  // gone in that folder since. A folder that another program makes later is such a name come,
  // so the answer is never out of date; a lookup of any name inside is then spared.
  bool Absent(const std::string& dir);

  // What a lookup of `name` in `dir` (MatchEntry) found when no name has come or gone in the
  // folder since: the entry, or an empty string for none; nullopt when that is not known. A
  // name asked for again (a file looked at, then opened; a missing one asked for each mail)
  // is so answered without looking in the folder again.
  std::optional<std::string> Looked(const std::string& dir, std::string_view name,
                                    bool held = false);
  // The changes of `dir` so far (nullopt when it is not followed), to be given to Remember.
  std::optional<std::uint64_t> Changes(const std::string& dir);
  // Remembers what a lookup of `name` in `dir` found (`entry`, empty for none), when no
  // name came or went in the folder since it had `changes` (Changes before the lookup).
  void Remember(const std::string& dir, std::string_view name, const std::string& entry,
                std::uint64_t changes);

  // Whole resolved paths, kept for as long as no name has come or gone in any of the folders
  // that were looked in to resolve them (a folder replaced or renamed is a name gone in its
  // parent, a folder removed or moved itself ends its watch). The host path kept for `key`, or
  // nothing when there is none or it may be out of date. With `handle` given, a kept folder
  // (KeepPath with `folder`) comes with its handle when it has one (else null: the folder is
  // used by its path). With `look` false the notices waiting are not read: the answer is the
  // one the folders gave at the last look (for work that does not touch the disk).
  std::optional<std::string> KeptPath(const std::string& key,
                                      std::shared_ptr<const hostfs::FolderHandle>* handle = nullptr,
                                      bool look = true);
  // The same without a copy: the host path kept, valid until the next call on this object.
  const std::string* Kept(const std::string& key,
                          std::shared_ptr<const hostfs::FolderHandle>* handle = nullptr,
                          bool look = true);
  // Keeps `host` for `key`, resolved by looking in `dirs` (from the start folder on); only when
  // every one of them that exists is followed. A folder that does not exist ends the list:
  // the ones after it can only come with it, and it comes as a new name in its parent.
  // With `folder`, `host` is a folder, which is held open as a handle when it can be followed
  // too: the handle lives as long as the kept path, and also ends when the folder itself is
  // moved or removed, or (for a path through a link) when the path names another folder.
  void KeepPath(const std::string& key, const std::string& host,
                const std::vector<std::string>& dirs, bool folder = false);

  // Keeps `answer` for `key` as KeepPath does, and only for as long as the file `file` is not
  // written, changed in its attributes (mode, times, links), moved or removed: from now on the
  // file itself is watched. `seen` is what the answer was learnt from (the file looked at);
  // nothing is kept when the file cannot be watched or is no longer as `seen` tells.
  void KeepFileAnswer(const std::string& key, const std::string& answer,
                      const std::vector<std::string>& dirs, const std::string& file,
                      const struct stat& seen);

  // How many times the notices have been read (for tests that pin what an operation costs).
  std::uint64_t Looks() const { return reads_; }

  // A short stand-in for the host folder `host` in keys (a file system's current folder): the
  // same number for the same folder for as long as this object lives.
  std::uint32_t FolderNumber(const std::string& host);

 private:
  static constexpr std::size_t kMaxFolders = 32;
  static constexpr std::size_t kMaxPaths = 256;
  static constexpr std::size_t kMaxFiles = 32;
  static constexpr uint32_t kFileEvents =
      IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF;
  // Past this many names with upper-case letters a folder is not kept free of them.
  static constexpr std::size_t kMaxUpper = 256;
  // Lookups remembered per folder; past this many they are forgotten.
  static constexpr std::size_t kMaxLooked = 64;
  static constexpr uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  struct Folder {
    int wd = -1;
    dev_t dev = 0;  // the folder the path named when it was read
    ino_t ino = 0;
    std::unordered_map<std::string, std::vector<std::string>> mixed;  // folded -> as written
    std::unordered_set<std::string> upper;                // the names with an upper-case letter
    bool many_upper = false;                              // more of them than kMaxUpper
    std::uint64_t changes = 0;                            // names come or gone since it was read
    std::unordered_map<std::string, std::string> looked;  // Remember: name asked -> entry
    FoldedNames names;  // every name (the count unknown when the folder changed while read)
    std::uint64_t verified = 0;  // the path was seen to name it at this look (reads_)
    std::shared_ptr<const hostfs::FolderHandle> handle;  // opened on the first KeepPath
  };
  struct KeptPathEntry {
    std::string host;
    std::vector<std::pair<std::string, std::uint64_t>> looked_in;  // folder, its changes
    // The Folders of `looked_in` (and of `host` when it is held open, else null) as they were
    // found when forgets_ had the value `forgets`: looked up by name again once a folder has
    // been forgotten since.
    std::vector<const Folder*> folders;
    const Folder* self = nullptr;
    std::uint64_t forgets = ~std::uint64_t{0};
    bool handle = false;        // `host` is a folder held open (its Folder has the handle)
    bool through_link = false;  // its path goes through a link: checked at each use
    int file_wd = -1;           // KeepFileAnswer: the watch of its file, and the file's changes
    std::uint64_t file_changes = 0;
  };

  // The folder's state with every notice applied; null when it is not known (or the folder
  // is known to be absent). `held`: see FindMixed.
  const Folder* Current(const std::string& dir, bool held = false);
  // A followed folder as the notices read so far leave it, its path looked at once per look;
  // null when it is not followed or its path names no longer it.
  const Folder* Followed(const std::string& dir);
  // Absent with the notices read so far.
  bool AbsentNow(const std::string& dir);
  // The handle of `dir`, opened when it has none; null when the folder cannot be followed.
  std::shared_ptr<const hostfs::FolderHandle> Handle(const std::string& dir);

  // Watches `dir` first, then reads it: a change made while it is read comes as a notice.
  bool Watch(const std::string& dir, const struct stat& st);

  static bool HasUpper(std::string_view name);
  static void Add(Folder& folder, std::string_view name);
  static void Remove(Folder& folder, std::string_view name);

  void Forget(int wd);

  // Applies every notice waiting (within a OneLook, only the first time unless `always`).
  void Drain(bool always = false);

  // Finds the Folders of a kept path again (KeptPathEntry::folders); false when one is gone.
  bool FindFolders(KeptPathEntry& entry);

  int fd_ = -1;
  bool failed_ = false;
  std::uint64_t forgets_ = 0;          // Folders forgotten (erased) so far
  std::vector<std::string> numbered_;  // FolderNumber: the folders by their numbers
  int looks_ = 0;                      // OneLook objects alive
  bool looked_ = false;                // the notices have been read within them
  std::uint64_t reads_ = 0;
  std::unordered_map<std::string, Folder> folders_;
  std::unordered_map<int, std::string> dirs_;
  std::unordered_map<std::string, KeptPathEntry> paths_;
  std::unordered_map<int, std::uint64_t> files_;  // watched files (KeepFileAnswer): changes
};

// The entry of host folder `dir` that a DOS name stands for: the exact name when it exists,
// else the name in lower or in upper case when that exists, else the first entry equal to it
// with ASCII letters folded; none when there is none of these. `spellings` (may be null)
// spares the lookups that cannot succeed and the reading of the folder.
// With `handle` (of `dir`, just answered by KeptPath) the lookups are made relative to it.
// `seen` (when given) gets what the lookup found the entry to be, links not followed (its
// st_mode is 0 when the entry was found without looking at it).
// With `exact` false the exact name is not looked for (for a caller whose own call fails on
// it): only another spelling of it is answered, or the exact name when a listing meets it.
std::optional<std::string> MatchEntry(const std::string& dir, std::string_view name,
                                      FolderSpellings* spellings,
                                      const hostfs::FolderHandle* handle = nullptr,
                                      struct stat* seen = nullptr, bool exact = true);

}  // namespace postrix
