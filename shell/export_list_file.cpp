#include "shell/export_list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/error.h"

namespace postrix {

namespace {

constexpr const char* kListHeader = "POSTRIX export list";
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

}  // namespace

void SaveExportList(Program& p, const ExportList& list) {
  std::vector<std::string> lines{kListHeader};
  for (const ExportRow& row : list) {
    lines.push_back(row.messagePath);
    lines.push_back(row.sentPath);
    lines.push_back(row.mailPattern);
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
  for (std::size_t i = 0; kind && i + 3 <= lines.size(); i += 3) {
    list.push_back({lines[i], lines[i + 1], lines[i + 2]});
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
