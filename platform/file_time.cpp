#include "platform/file_time.h"

#include <sys/stat.h>

namespace postrix {

std::optional<LocalTime> FileModifiedTime(const FileSystem& fs, std::string_view dos_path) {
  struct stat st {};
  if (::stat(fs.Resolve(dos_path).c_str(), &st) != 0) return std::nullopt;
  LocalTime t;
  if (!LocalTimeAt(st.st_mtim.tv_sec, t)) return std::nullopt;
  return t;
}

}  // namespace postrix
