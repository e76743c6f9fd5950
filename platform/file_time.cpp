#include "platform/file_time.h"

#include <sys/stat.h>

#include <ctime>

namespace postrix {

std::optional<LocalTime> FileModifiedTime(const FileSystem& fs, std::string_view dos_path) {
  struct stat st {};
  if (::stat(fs.Resolve(dos_path).c_str(), &st) != 0) return std::nullopt;
  std::tm tm{};
  const std::time_t when = st.st_mtim.tv_sec;
  if (localtime_r(&when, &tm) == nullptr) return std::nullopt;
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.weekday = tm.tm_wday;
  t.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
  return t;
}

}  // namespace postrix
