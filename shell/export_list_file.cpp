#include "shell/export_list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"

namespace postrix {

namespace {

constexpr const char* kHeader = "POSTRIX export list";

std::string ListPath(const Program& p) {
  return p.settings.WorkFolder + kExportListFile;
}

// Pushes a written file to the disk, so that a rename after it never makes an empty list
// visible after a power loss.
void SyncFile(const std::string& host_path) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailErrno(errno, "open " + host_path);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) FailErrno(err, "fsync " + host_path);
}

}  // namespace

void SaveExportList(Program& p, const ExportList& list) {
  const std::string path = ListPath(p);
  const std::string temp = p.settings.WorkFolder + "export.new";
  TextWriter out = p.fs.CreateText(temp);
  out.WriteLine(kHeader);
  for (const ExportRow& row : list) {
    out.WriteLine(row.messagePath);
    out.WriteLine(row.sentPath);
    out.WriteLine(row.mailPattern);
  }
  out.Close();
  SyncFile(p.fs.Resolve(temp));
  if (p.fs.Exists(path)) p.fs.Delete(path);
  p.fs.Rename(temp, path);
}

bool LoadExportList(Program& p, ExportList& list) {
  list.clear();
  const std::string path = ListPath(p);
  if (!p.fs.IsFile(path)) return false;
  TextReader in = p.fs.OpenText(path);
  if (in.Eof() || in.ReadLine() != kHeader) return true;
  while (!in.Eof()) {
    ExportRow row;
    row.messagePath = in.ReadLine();
    if (in.Eof()) break;
    row.sentPath = in.ReadLine();
    if (in.Eof()) break;
    row.mailPattern = in.ReadLine();
    list.push_back(row);
  }
  return true;
}

void RemoveExportList(Program& p) {
  const std::string path = ListPath(p);
  if (p.fs.Exists(path)) p.fs.Delete(path);
}

}  // namespace postrix
