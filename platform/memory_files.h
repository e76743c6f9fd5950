// Work files held in memory instead of on the disk (FileSystem::KeepInMemory), and the
// files as our own tools see them when they run in the gateway's process.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/tools.h"

namespace postrix {

class FolderSpellings;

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

  void Add(std::string host_folder, std::string name_pattern);
  // Whether a file of this name could be held at all (asked before any lookup).
  bool MayHold(std::string_view name) const;
  std::optional<std::string> KeyOf(std::string_view host_folder, std::string_view name) const;
  std::optional<std::string> KeyOfHost(const std::string& host) const;
  bool Empty() const { return patterns_.empty(); }
  HeldFile* Find(const std::string& key);
  HeldFile& Take(const std::string& key) { return files_[key]; }
  // Moves a held file to the disk under its path (it is then read and written there); answers
  // errno of a failure, 0 on success.
  int WriteOut(const std::string& key);
  // A held file deleted or renamed away. A fixed name ("subject.tmp") stays known as absent,
  // which spares the look on the disk at its next use; a name of a wildcard pattern (an outbox
  // mail's, one per mail) is forgotten, so that memory does not grow with the names used.
  void Gone(const std::string& key);
  std::unordered_map<std::string, HeldFile>& files() { return files_; }

  // Takes a held path into memory as the tools write it: the disk copy goes.
  // Null when the disk has something else than a regular file there (a link, a device), which
  // the write then goes to as it would for a tool's own process.
  HeldFile* TakeForTool(const std::string& key, const std::string& host);

  // ---- the files as our own tools see them ----
  bool Read(const std::string& path, std::string& bytes) override;
  bool WriteReplacing(const std::string& path, std::string_view bytes) override;
  bool Same(const std::string& a, const std::string& b) override;
  void RemoveFile(const std::string& path) override;
  bool FolderHas(const std::string& folder, std::string_view name) override;
  // A new file in a held path (an attachment the uudecoder writes into a held FILES) is made
  // in memory, whole at once; EEXIST when the name is held or on the disk in any spelling.
  int WriteNew(const std::string& folder, const std::string& name, std::string_view bytes) override;

 private:
  struct Pattern {
    std::string folder;  // host path
    std::string name;    // DOS name pattern
    bool plain = false;  // a name without wildcards: matched by its letters alone
  };
  static bool Matches(const Pattern& p, std::string_view name);
  // FolderHas for the held key `key` (nothing: not a held path) of `name` in `folder`.
  bool Has(const std::optional<std::string>& key, const std::string& folder, std::string_view name);
  std::shared_ptr<FolderSpellings> spellings_;
  std::vector<Pattern> patterns_;
  std::unordered_map<std::string, HeldFile> files_;
};

}  // namespace postrix
