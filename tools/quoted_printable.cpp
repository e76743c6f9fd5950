// Quoted-printable decoding of whole text files, line by line.
//
// The text is read in runs: memchr finds the next line end and the next "=", and the bytes
// between go over with one copy into an output made as long as the text at the start (the
// decoded text is never longer), so no byte costs a search, a test or a growth check of its
// own.
#include <cstring>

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

// Decodes the escapes of one line (no line end, no soft break) to `out`, which it moves on.
void DecodeLine(std::string_view line, char*& out) {
  const char* at = line.data();
  const char* const end = at + line.size();
  while (at < end) {
    const auto* equals = static_cast<const char*>(std::memchr(at, '=', end - at));
    const char* const run_end = equals == nullptr ? end : equals;
    std::memcpy(out, at, run_end - at);
    out += run_end - at;
    if (equals == nullptr) break;
    int high = 0, low = 0;
    if (end - equals > 2 && (high = HexValue(equals[1])) >= 0 && (low = HexValue(equals[2])) >= 0) {
      *out++ = static_cast<char>(high * 16 + low);
      at = equals + 3;
    } else {
      *out++ = '=';  // an "=" that starts no escape stays as text
      at = equals + 1;
    }
  }
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out(text.size(), '\0');
  char* write = out.data();
  LineWalker lines(text);
  for (LineSpan span; lines.Next(span);) {
    std::string_view line = text.substr(span.start, span.end - span.start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    bool soft_break = !line.empty() && line.back() == '=';
    if (soft_break) line.remove_suffix(1);
    DecodeLine(line, write);
    if (!soft_break) {
      std::memcpy(write, text.data() + span.end, span.next - span.end);
      write += span.next - span.end;
    }
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
  return out;
}

}  // namespace postrix::tools
