// DOS paths on the host file system.
//
// Paths are written the DOS way ("work\address.lst", "nmail\out\") and resolved against the
// file system's own current folder: "\" becomes "/", each name is matched case-insensitively
// (an exact match wins), and "NUL" (any case, any folder) is the null device. Every failure
// throws Failure (platform/error.h) with the program's error number.
//
// The folder a path names is resolved once and held open (a handle) for as long as nothing on
// the way to it changes (folder_spellings.h); the last name is looked up, opened, made,
// renamed and linked relative to the handle. Messages and the fault plan still name the host
// path. The folders above the current folder are taken to stay where they are while the
// program runs: when one of them is moved, the folders held open inside the current folder go
// on being used where they are now, until a folder on the way to them changes.
// What changed in the folders is read (one system call) once per operation that acts on the
// disk; an operation on a file held in memory (KeepInMemory) reads nothing and finds the file
// by its folder as the folders were at the last look. What a name's lookup found is
// remembered until a name comes or goes in its folder; a file is read or renamed by its name
// as given first and made without a lookup of the exact name it makes (the system call itself
// tells a missing or an existing file), so that a name costs one look in its folder, not two.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace postrix {

namespace tools {
class ToolFiles;
}
class MemoryFiles;
struct HeldFile;
namespace hostfs {
struct HostPlace;
class FolderHandle;
class SpareFiles;
}  // namespace hostfs

// Injected failures, for tests of what a full or failing disk does: asked before each file
// operation that writes, reads, opens, renames or deletes; an answer other than 0 is an errno
// value, and the operation fails with it as the disk would have failed it (a write that
// fails has written part of its bytes).
class FaultPlan {
 public:
  virtual ~FaultPlan() = default;
  virtual int Before(std::string_view operation, std::string_view host_path) = 0;
  // Before, asked of `plan` (none: 0) one question at a time: the file layer asks from two
  // threads while a scan's moves run beside its imports (FileSystem::PrepareMove).
  static int Ask(FaultPlan* plan, std::string_view operation, std::string_view host_path);
};

// Sequential reader of a text file by the program's line rule: a line ends at CR, an LF right
// after the CR belongs to the line end, any other LF stays in the line, NUL bytes are dropped,
// and the end of the file ends the last line.
class TextReader {
 public:
  explicit TextReader(std::string data, std::size_t start = 0);
  // True when no line is left.
  bool Eof() const;
  // Next line; reading past the last line throws Failure(kErrInputPastEnd).
  std::string ReadLine();

 private:
  std::string data_;
  std::size_t pos_;
};

// Sequential writer; lines end with CR LF. The file is opened (created, replaced or opened
// for appending) when the writer is made, so a bad path fails at once; the text is buffered
// and written out in 64 KiB chunks, when Close() is called or when the writer is destroyed.
// Close() reports failures, the destructor swallows them; writing after Close() fails (52).
class TextWriter {
 public:
  TextWriter(std::string host_path, bool append, bool null_device, FaultPlan* faults = nullptr);
  // The same for a place that may be a name in a folder held open.
  TextWriter(const hostfs::HostPlace& place, bool append, bool null_device,
             FaultPlan* faults = nullptr);
  // A writer into a file held in memory (FileSystem::KeepInMemory) under `key`.
  TextWriter(std::shared_ptr<MemoryFiles> memory, std::string key, std::string host_path,
             FaultPlan* faults);
  TextWriter(TextWriter&&) noexcept;
  TextWriter& operator=(TextWriter&&) noexcept;
  ~TextWriter();
  void WriteLine(std::string_view line);
  // Raw bytes, no line end added.
  void Write(std::string_view bytes);
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Random byte access to an existing or new file.
class BinaryFile {
 public:
  BinaryFile(int fd, std::string host_path, FaultPlan* faults = nullptr);
  BinaryFile(BinaryFile&&) noexcept;
  BinaryFile& operator=(BinaryFile&&) noexcept;
  ~BinaryFile();
  // Up to `count` bytes from byte `pos` (0-based); fewer at the end of the file.
  std::string Read(std::uint64_t pos, std::size_t count);
  // Writes the bytes at byte `pos`, extending the file when needed.
  void Write(std::uint64_t pos, std::string_view bytes);
  std::uint64_t Size() const;
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
  FaultPlan* faults_ = nullptr;
};

class FolderSpellings;

// A flush of the file system that holds a folder, made ready by FileSystem::PrepareFlush (which
// finds the folder and asks the fault plan) and run by Run: one system call on the folder's own
// handle, held open by this object, and nothing else of the file layer, so that another thread
// may run it while this one goes on using the file system.
class FolderFlush {
 public:
  FolderFlush(std::shared_ptr<const hostfs::FolderHandle> folder, std::string host)
      : folder_(std::move(folder)), host_(std::move(host)) {}
  // Writes out everything written so far on the file system and waits for it; answers errno
  // of a failure, 0 on success.
  int Run() const noexcept;
  // Throws for Run's errno as FlushToDisk does.
  [[noreturn]] void Fail(int err) const;

 private:
  std::shared_ptr<const hostfs::FolderHandle> folder_;
  std::string host_;
};

// A move of a file into another folder (or a deletion) made ready by FileSystem::PrepareMove
// or PrepareDelete, which find both names in their folders' handles, and run by Run: the fault
// plan's question and the one system call, on handles held by this object, and nothing else
// of the file layer, so that another thread may run it while this one goes on using the file
// system (the file layer learns of the change from the folders' notices, as of any other
// program's). What Run leaves undone (any failure) the caller does again through the file
// system itself, which then also takes the ways round that Rename and Delete know.
class PreparedMove {
 public:
  // Moves (or deletes) without replacing a file; answers errno of a failure, 0 on success.
  // `injected` is set when the fault plan made it fail.
  int Run(bool& injected) const noexcept;
  // Throws for an injected failure as the file system's own operation does.
  [[noreturn]] void Fail(int err) const;

 private:
  friend class FileSystem;
  std::shared_ptr<const hostfs::FolderHandle> from_dir_, to_dir_;  // to_dir_ null: a delete
  std::string from_name_, to_name_, from_host_;
  FaultPlan* faults_ = nullptr;
};

class FileSystem {
 public:
  // `host_cwd` is the host folder that stands for the DOS current folder.
  explicit FileSystem(std::string host_cwd);

  // The host path for a DOS path. A drive prefix "X:" is dropped; a path that then begins
  // with "\" is taken from the host root, any other relative to the current folder.
  // Each existing component is matched case-insensitively (exact match first); a missing
  // component keeps the spelling given. "NUL" resolves to "/dev/null". "/" separates names
  // as "\" does; "." and ".." are applied to the path text.
  std::string Resolve(std::string_view dos_path) const { return Resolve(dos_path, nullptr); }
  // The current folder as a host path.
  const std::string& CurrentDir() const { return cwd_; }
  // Changes the current folder; ".." goes to the parent. Fails with 76 when missing.
  void ChangeDir(std::string_view dos_path);

  bool Exists(std::string_view dos_path) const;  // file or folder
  bool IsFile(std::string_view dos_path) const;
  bool IsDir(std::string_view dos_path) const;
  // The size of a file in bytes; fails like opening it (53, 76, ...) when it cannot be looked at.
  std::uint64_t Size(std::string_view dos_path) const;
  // Names of the files (not folders) matching a pattern such as "work\*.tmp" or
  // "nmail\in\*.TXT": "*" and "?" wildcards, case-insensitive, upper-case names, in directory
  // order. A missing folder gives an empty list.
  std::vector<std::string> List(std::string_view dos_pattern) const;
  // The same names one by one, without keeping them: for a look over a folder of any size.
  void VisitList(std::string_view dos_pattern,
                 const std::function<void(std::string_view upper_name)>& visit) const;
  // Deletes one file; fails with 53 when it is missing.
  void Delete(std::string_view dos_path);
  // Deletes every file that matches the pattern; answers how many.
  int DeleteMatching(std::string_view dos_pattern);
  // Renames or moves a file, also into another folder; the target must not exist (58).
  void Rename(std::string_view from, std::string_view to);
  void MakeDir(std::string_view dos_path);
  void Copy(std::string_view from, std::string_view to);

  // Whole-file access.
  std::string ReadAll(std::string_view dos_path) const;
  void WriteAll(std::string_view dos_path, std::string_view bytes);
  // Replaces (or creates) a file in one step: the bytes go to `temp_path` in the same folder
  // (empty: the target's name with the extension "$$$"), are flushed to the disk and renamed
  // over the target, so a reader or a crash sees the old file or the new one, never a part of
  // it. The file keeps its permission bits; a link is followed to the file it names. On a
  // failure the temporary file is removed and the target is untouched. With `flush` false the
  // file and the rename are left for the system to write out: for a batch of files that the
  // caller makes durable at once with FlushToDisk before it relies on them.
  void WriteReplacing(std::string_view dos_path, std::string_view bytes,
                      std::string_view temp_path = {}, bool flush = true);
  // Writes a new file whole or not at all (a kill half-way leaves nothing under its name);
  // fails with 58 when the path exists, also when another program makes it meanwhile. With
  // `flush` false it is left for the system (or FlushToDisk) to write out.
  void WriteNew(std::string_view dos_path, std::string_view bytes, bool flush = true);
  // Writes out to the disk everything written so far on the file system that holds
  // `dos_folder` (file data, names and renames alike), and waits for it: one flush for a
  // whole batch of files, where one per file costs a disk round trip each.
  void FlushToDisk(std::string_view dos_folder);
  // The same flush made ready to run later or on another thread (see FolderFlush).
  FolderFlush PrepareFlush(std::string_view dos_folder);
  // Rename of a file into a name that must not exist, and Delete, made ready to run later or
  // on another thread (see PreparedMove): the source by its name as given, the target where
  // no other spelling of it is now. Nothing when a path is held in memory or its folder is not
  // held open: the caller then uses Rename or Delete.
  std::optional<PreparedMove> PrepareMove(std::string_view from, std::string_view to);
  std::optional<PreparedMove> PrepareDelete(std::string_view dos_path);
  // New files made ahead (hostfs::SpareFiles) in the folders `dos_folders`, for the files that
  // WriteNew makes there one after another (a scan's messages and attachments), until
  // StopFilesAhead: what WriteNew does and leaves on the disk stays the same (only the
  // kernel's search for a free inode is made beforehand, on a thread of its own). At most
  // `most` in each folder, from the first file made there on; a folder that is not held open
  // has none.
  void MakeFilesAhead(const std::vector<std::string>& dos_folders, std::size_t most);
  // The names (in `dos_folder`, one of those) that the files made there will have, in the
  // order they will be made: looked up ahead of them (see hostfs::SpareFiles::NamesAhead).
  void NamesAhead(std::string_view dos_folder, std::vector<std::string> names);
  void StopFilesAhead();
  // Text reading by the line rule (see TextReader), from byte `start`.
  TextReader OpenText(std::string_view dos_path, std::size_t start = 0) const;
  // New file (replaced when it exists) or appending to one; "NUL" discards.
  TextWriter CreateText(std::string_view dos_path);
  TextWriter AppendText(std::string_view dos_path);
  // Byte access: OpenBinary creates the file when it does not exist; a read-only file is
  // opened for reading, and writing to it fails with 70.
  BinaryFile OpenBinary(std::string_view dos_path);

  // Answers about names in folders, kept for as long as no name comes or goes in any of the
  // `host_folders` they depend on (for callers that look for the same files many times, as the
  // command runner looks for its programs). A question is any text; nothing is kept when a
  // folder cannot be followed.
  // With `look` false the folder changes are not read first: for a question asked right
  // after another one of the same operation.
  std::optional<std::string> KeptAnswer(const std::string& question, bool look = true) const;
  void KeepAnswer(const std::string& question, const std::string& answer,
                  const std::vector<std::string>& host_folders) const;
  // An answer about a file's contents: kept as above and also only for as long as the file
  // `host_file` is not written, moved, removed or changed in its attributes (it is watched from
  // now on). `seen` is the file as it was looked at to learn the answer; nothing is kept when
  // it is no longer so.
  void KeepAnswer(const std::string& question, const std::string& answer,
                  const std::vector<std::string>& host_folders, const std::string& host_file,
                  const struct ::stat& seen) const;

  // Work files in memory. Every file whose path matches `dos_pattern` (a folder and a name
  // pattern with wildcards: "work\subject.tmp", "nmail\out\*.tx$") is held in memory from
  // the first time it is written, created or deleted: every operation here sees it as a file
  // (listings included) but the disk never does, which spares the creation, rewriting and
  // removal of a file on the disk for each of the dozen scratch files a mail passes through.
  // A copy found on the disk at that first time is taken over (and removed there). Renaming a
  // held file to a path that is not held writes it to the disk as a new file, whole or not at
  // all. A file that grows past 1 MiB goes to the disk and stays there until it is next written
  // small. Held files are lost when the program ends: only scratch files may be held.
  void KeepInMemory(std::string_view dos_pattern);
  // True when `dos_path` is one that KeepInMemory holds in memory.
  bool HeldInMemory(std::string_view dos_path) const;
  // Writes every file held in memory to the disk under its path (a program started as a
  // process looks for it there); each is then a file on the disk again until it is next
  // written, created or deleted here.
  void WriteOutMemoryFiles();
  // The files as our own tools see them when they are called in this process: the host's,
  // with the files held in memory in their places.
  tools::ToolFiles& ToolFileAccess();

  // Tests only: every later operation asks `plan` first (null: no injected failures).
  void SetFaultPlan(FaultPlan* plan) { faults_ = plan; }
  // Tests only: how many times the notices of folder changes have been read, once per
  // operation that acts on the disk and none for one on a file held in memory.
  std::uint64_t FolderLooks() const;

 private:
  // The key of a path held in memory (and in `shown` the host path it stands for), or
  // nothing when the path is not one KeepInMemory holds.
  std::optional<std::string> MemoryKey(std::string_view dos_path,
                                       std::string* shown = nullptr) const;
  // The held file under `key` when it is in memory now; null when it is on the disk.
  HeldFile* InMemory(const std::string& key) const;
  // The held file under `key`, taken into memory when it is on the disk (its presence, and its
  // text when `keep_text`; the disk copy is removed); null when the disk copy is no regular
  // file, which then stays as it is.
  HeldFile* TakeIntoMemory(const std::string& key, std::string_view dos_path,
                           const std::string& shown, bool keep_text);
  void RenameHeld(std::string_view from, std::string_view to);
  // Exists for a path not in memory now: the file or folder on the disk.
  bool OnDisk(std::string_view dos_path) const;
  // WriteAll with the path's MemoryKey (and its `shown` path) already asked for.
  void WriteAll(std::string_view dos_path, const std::optional<std::string>& key,
                const std::string& shown, std::string_view bytes);
  // Resolve; `missing` (when given) is set when the last name was looked for and is not there.
  std::string Resolve(std::string_view dos_path, bool* missing) const;
  // Resolve, answered as the place to act on: the last name in the handle of its folder when
  // the folder is kept (FolderSpellings::KeepPath), else the host path. A folder given as such
  // ("work\") is answered by its path; `folder_handle` (when given) then gets its handle.
  // `seen` (when given) gets what the lookup of the last name found it to be (MatchEntry).
  // How Locate finds the last name: looked up in its spellings; for an operation that makes
  // the file and itself fails or replaces when the exact name exists (only the other
  // spellings need a lookup, none where the folder has no upper-case names and the name is in
  // lower case); the same for a file made only when no spelling of it exists, where the
  // exact name is not looked for at all (the call that makes the file fails on it); or as
  // given (in lower case in a folder without upper-case names), unless it was looked up
  // before: the caller opens it, and looks it up only when that fails.
  enum class LastName { kLookUp, kCreate, kMakeNew, kAsGiven };
  // `on_disk`: the caller has just found the path not in memory (MemoryKey, InMemory within
  // the same look), so the name is looked for on the disk without asking again.
  hostfs::HostPlace Locate(std::string_view dos_path, bool* missing = nullptr,
                           bool folder_handle = false, struct ::stat* seen = nullptr,
                           LastName how = LastName::kLookUp, bool on_disk = false) const;
  // The key under which the folder part of a path is kept (FolderSpellings::KeptPath).
  std::string FolderKey(std::string_view dos_folder) const;
  // Resolve without the kept paths; `looked_in` gets the host folders that were looked in.
  std::string ResolveLookingIn(std::string_view dos_path,
                               std::vector<std::string>& looked_in) const;
  // Fails as the disk would when the fault plan says so.
  void Inject(std::string_view operation, const std::string& host) const;
  FaultPlan* faults_ = nullptr;
  std::string cwd_;
  std::uint32_t cwd_number_ = 0;  // FolderSpellings::FolderNumber of cwd_, for FolderKey
  // What the folders looked up in hold, in which spellings (folder_spellings.h): spares lookups and
  // the reading of a folder for each missing name. Shared by copies of this object.
  std::shared_ptr<FolderSpellings> spellings_;
  // The files held in memory; shared by copies of this object.
  std::shared_ptr<MemoryFiles> memory_;
  // The new files made ahead (MakeFilesAhead), when there are.
  std::shared_ptr<hostfs::SpareFiles> spares_;
};

// The part of a path after its last backslash; the whole path when it has none.
std::string FileNamePart(std::string_view path);
// Case-insensitive DOS wildcard match ("*", "?") of a name against a pattern: "*" matches any
// run of characters (dots included), "?" exactly one; a name without a dot also matches
// "NAME.*" and "NAME." (its extension is empty), so "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace postrix
