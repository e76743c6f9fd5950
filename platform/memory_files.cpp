// Work files held in memory.
#include "platform/memory_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/folder_spellings.h"
#include "platform/host_io.h"
#include "platform/host_names.h"

namespace postrix {

using hostfs::EqualNoCase;
using hostfs::Fd;
using hostfs::WriteFully;

void MemoryFiles::Add(std::string host_folder, std::string name_pattern) {
  for (const Pattern& p : patterns_) {
    if (p.folder == host_folder && EqualNoCase(p.name, name_pattern)) return;
  }
  const bool plain = name_pattern.find_first_of("*?") == std::string::npos;
  patterns_.push_back({std::move(host_folder), std::move(name_pattern), plain});
}

// A plain name ends with "." only where the DOS rules match it without a wildcard too
// ("NAME." for "NAME"): such a pattern takes the whole rule.
bool MemoryFiles::Matches(const Pattern& p, std::string_view name) {
  if (p.plain && !p.name.ends_with('.')) return EqualNoCase(p.name, name);
  return WildcardMatch(p.name, name);
}

bool MemoryFiles::MayHold(std::string_view name) const {
  for (const Pattern& p : patterns_) {
    if (Matches(p, name)) return true;
  }
  return false;
}

std::optional<std::string> MemoryFiles::KeyOf(std::string_view host_folder,
                                              std::string_view name) const {
  // The folder first: a string compare, where a name is matched against a wildcard pattern.
  for (const Pattern& p : patterns_) {
    if (p.folder == host_folder && Matches(p, name)) {
      const std::size_t at = host_folder == "/" ? 0 : host_folder.size();
      std::string key(at + 1 + name.size(), '/');
      host_folder.copy(key.data(), at);
      for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        key[at + 1 + i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
      return key;
    }
  }
  return std::nullopt;
}

std::optional<std::string> MemoryFiles::KeyOfHost(const std::string& host) const {
  if (patterns_.empty()) return std::nullopt;
  const std::size_t slash = host.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view name = std::string_view(host).substr(slash + 1);
  if (!MayHold(name)) return std::nullopt;
  return KeyOf(slash == 0 ? std::string_view("/") : std::string_view(host).substr(0, slash), name);
}

HeldFile* MemoryFiles::Find(const std::string& key) {
  auto it = files_.find(key);
  return it == files_.end() ? nullptr : &it->second;
}

int MemoryFiles::WriteOut(const std::string& key) {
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

void MemoryFiles::Gone(const std::string& key) {
  const std::size_t slash = key.rfind('/');
  const std::string_view folder =
      slash == 0 ? std::string_view("/") : std::string_view(key).substr(0, slash);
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

HeldFile* MemoryFiles::TakeForTool(const std::string& key, const std::string& host) {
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

bool MemoryFiles::Read(const std::string& path, std::string& bytes) {
  if (const std::optional<std::string> key = KeyOfHost(path)) {
    if (const HeldFile* f = Find(*key)) {
      if (!f->present) return false;
      bytes = f->bytes;
      return true;
    }
  }
  return ToolFiles::Read(path, bytes);
}

bool MemoryFiles::WriteReplacing(const std::string& path, std::string_view bytes) {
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

bool MemoryFiles::Same(const std::string& a, const std::string& b) {
  const std::optional<std::string> ka = KeyOfHost(a), kb = KeyOfHost(b);
  if ((ka && Find(*ka) != nullptr) || (kb && Find(*kb) != nullptr)) return ka && kb && *ka == *kb;
  return ToolFiles::Same(a, b);
}

void MemoryFiles::RemoveFile(const std::string& path) {
  if (const std::optional<std::string> key = KeyOfHost(path)) {
    if (Find(*key) != nullptr) {
      Gone(*key);
      return;
    }
  }
  ToolFiles::RemoveFile(path);
}

bool MemoryFiles::FolderHas(const std::string& folder, std::string_view name) {
  return Has(KeyOf(folder, name), folder, name);
}

bool MemoryFiles::Has(const std::optional<std::string>& key, const std::string& folder,
                      std::string_view name) {
  if (key) {
    if (const HeldFile* f = Find(*key)) return f->present;
  }
  const FolderSpellings::OneLook look(*spellings_);
  return MatchEntry(folder, name, spellings_.get()).has_value();
}

int MemoryFiles::WriteNew(const std::string& folder, const std::string& name,
                          std::string_view bytes) {
  const std::optional<std::string> key = KeyOf(folder, name);
  if (!key) return ToolFiles::WriteNew(folder, name, bytes);
  if (Has(key, folder, name)) return EEXIST;
  if (bytes.size() > kMaxHeldBytes) {
    files_.erase(*key);  // as for a replacing write: the file is on the disk now
    return ToolFiles::WriteNew(folder, name, bytes);
  }
  // The name is in no spelling on the disk (Has): nothing there to take over.
  HeldFile& f = files_[*key];
  if (f.shown.empty()) f.shown = (folder == "/" ? std::string() : folder) + "/" + name;
  f.present = true;
  f.bytes.assign(bytes);
  return 0;
}

}  // namespace postrix
