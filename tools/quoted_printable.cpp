// Quoted-printable decoding of whole text files, line by line.
#include "tools/text_lines.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes the escapes of one line (no line end, no soft break).
void DecodeLine(std::string_view line, std::string& out) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '=' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
        HexValue(line[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2])));
      i += 2;
    } else {
      out.push_back(line[i]);  // a plain character, or an "=" that starts no escape
    }
  }
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    LineSpan span = LineAt(text, pos);
    std::string_view line = text.substr(span.start, span.end - span.start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft_break = !line.empty() && line.back() == '=';
    if (soft_break) line.remove_suffix(1);
    DecodeLine(line, out);
    if (!soft_break) out.append(text.substr(span.end, span.next - span.end));
    pos = span.next;
  }
  return out;
}

}  // namespace postrix::tools
