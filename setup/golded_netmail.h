// The netmail folder a GoldED configuration names, for setting up a program folder around an
// existing GoldED. POSTRIX itself reads only USERNAME and ADDRESS there (the configuration
// loader); this reader looks for the netmail area, which the program folder's NETMAIL
// setting must name too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace postrix {

struct GoldedNetmail {
  std::string folder;  // as written in the configuration (relative to GoldED's folder or absolute)
  std::string where;   // the file and line it came from, for the report
};

// Reads the configuration text (lines ended by CR LF, LF or CR; ";" starts a remark) for
//   AREADEF <id> "<description>" <group> Net <base> <folder> ...   with base Opus, Fido, FTS1
//   NETMAIL <folder>                                                 (older program folders)
//   NetmailArea <id> <folder> [-b Msg] ...                           (a husky fidoconfig)
// and follows "INCLUDE <file>" and "AREAFILE Fidoconfig [<file>]" lines (without a file:
// `fidoconfig`) through `read_include` (answers the text of a file named by such a line, or
// nothing). The first netmail area found counts. A netmail area of another message base
// (Squish, Jam...) sets `problem` to say so; no area at all leaves both empty.
std::optional<GoldedNetmail> FindGoldedNetmail(
    std::string_view text, const std::string& file_name,
    const std::function<std::optional<std::string>(const std::string&)>& read_include,
    std::string& problem, const std::string& fidoconfig = "");

}  // namespace postrix
