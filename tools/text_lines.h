// Private to the tools: walking a text line by line without copying it.
#pragma once

#include <string_view>

namespace postrix::tools {

// One line of a text: bytes [start, end) without the line end; the next line starts at `next`.
struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// The line that starts at `pos` (< text.size()); it ends at CR LF, LF, a lone CR or the end of
// the text.
inline LineSpan LineAt(std::string_view text, std::size_t pos) {
  std::size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) return {pos, text.size(), text.size()};
  bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  return {pos, end, end + (crlf ? 2 : 1)};
}

}  // namespace postrix::tools
