#include "shell/export_list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "netmail/msg_header.h"
#include "platform/error.h"

namespace postrix {

namespace {

constexpr const char* kListHeader = "POSTRIX export list 2";
constexpr const char* kOutboxHeader = "POSTRIX outbox before export";

std::string ListPath(const Program& p) {
  return p.settings.WorkFolder + kExportListFile;
}

// Pushes a written file or a folder's entries to the disk, so that a rename after it never
// makes an empty list visible after a power loss, and the rename itself stays.
void Sync(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailErrno(errno, "open " + host_path);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) FailErrno(err, "fsync " + host_path);
}

// Writes the lines under a temporary name and renames it over the list in one step.
void Replace(Program& p, const std::vector<std::string>& lines) {
  const std::string temp = p.settings.WorkFolder + "export.new";
  TextWriter out = p.fs.CreateText(temp);
  for (const std::string& line : lines) out.WriteLine(line);
  out.Close();
  const std::string host_temp = p.fs.Resolve(temp);
  const std::string host_list = p.fs.Resolve(ListPath(p));
  Sync(host_temp);
  if (std::rename(host_temp.c_str(), host_list.c_str()) != 0) {
    FailErrno(errno, "rename " + host_temp);
  }
  Sync(p.fs.Resolve(p.settings.WorkFolder));
}

// The list's lines after its header line; false when there is no list. `kind` tells whether
// the header was `header`.
bool Load(Program& p, const char* header, std::vector<std::string>& lines, bool& kind) {
  lines.clear();
  kind = false;
  const std::string path = ListPath(p);
  if (!p.fs.IsFile(path)) return false;
  TextReader in = p.fs.OpenText(path);
  if (in.Eof() || in.ReadLine() != header) return true;
  kind = true;
  while (!in.Eof()) lines.push_back(in.ReadLine());
  return true;
}

// FNV-1a of the message's bytes without its attribute word, as 16 hex digits; empty for a
// message that is not there.
std::string Fingerprint(Program& p, const std::string& path) {
  if (!p.fs.IsFile(path)) return "";
  std::string bytes = p.fs.ReadAll(path);
  if (bytes.size() >= kMsgHeaderSize) bytes[186] = bytes[187] = '\0';
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

void SaveExportList(Program& p, const ExportList& list) {
  std::vector<std::string> lines{kListHeader};
  for (const ExportRow& row : list) {
    lines.push_back(row.messagePath);
    lines.push_back(row.sentPath);
    lines.push_back(row.mailPattern);
    lines.push_back(Fingerprint(p, row.messagePath));
  }
  Replace(p, lines);
}

void SaveOutboxBeforeScan(Program& p, const std::vector<std::string>& outbox_files) {
  std::vector<std::string> lines{kOutboxHeader};
  lines.insert(lines.end(), outbox_files.begin(), outbox_files.end());
  Replace(p, lines);
}

bool LoadExportList(Program& p, ExportList& list) {
  list.clear();
  std::vector<std::string> lines;
  bool kind;
  if (!Load(p, kListHeader, lines, kind)) return false;
  for (std::size_t i = 0; kind && i + 4 <= lines.size(); i += 4) {
    const ExportRow row{lines[i], lines[i + 1], lines[i + 2]};
    const std::string& fingerprint = lines[i + 3];
    if (!fingerprint.empty() && p.fs.IsFile(row.messagePath) &&
        Fingerprint(p, row.messagePath) != fingerprint) {
      continue;  // not the message that was exported
    }
    list.push_back(row);
  }
  return true;
}

bool LoadOutboxBeforeScan(Program& p, std::vector<std::string>& outbox_files) {
  bool kind;
  return Load(p, kOutboxHeader, outbox_files, kind) && kind;
}

void RemoveExportList(Program& p) {
  const std::string path = ListPath(p);
  if (p.fs.Exists(path)) p.fs.Delete(path);
}

}  // namespace postrix
