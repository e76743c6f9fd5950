// The name rules of DOS paths on the host, shared by the parts of the file layer: letters
// folded the ASCII way, separators, drive prefixes and the split of a wildcard pattern.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace postrix::hostfs {

char FoldAscii(char c);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool IsSeparator(char c);
// "X:" at the start.
bool HasDrive(std::string_view dos_path);
// Where the last "\\" or "/" of a path is; npos when it has none.
std::size_t LastSeparator(std::string_view dos_path);
// Splits a pattern into its folder part (up to its last separator, or a drive prefix) and the
// name pattern after it.
std::pair<std::string_view, std::string_view> SplitPattern(std::string_view dos_pattern);

}  // namespace postrix::hostfs
