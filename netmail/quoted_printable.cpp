#include "netmail/quoted_printable.h"

#include <cstdint>

namespace postrix {
namespace {

constexpr std::size_t kMaxEncodedLine = 76;  // RFC 2045, the soft break's "=" included

std::string Escape(char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto b = static_cast<std::uint8_t>(c);
  return {'=', kHex[b >> 4], kHex[b & 15]};
}

// One line (no CR LF) as encoded lines joined by soft breaks.
void EncodeLine(std::string_view line, std::string& out) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const auto b = static_cast<std::uint8_t>(c);
    const bool last = i + 1 == line.size();
    const bool plain = (b >= 33 && b <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::string piece = plain ? std::string(1, c) : Escape(c);
    // Room for the piece, and for the soft break's "=" unless the line ends with it.
    const std::size_t room = last ? kMaxEncodedLine : kMaxEncodedLine - 1;
    if (column + piece.size() > room) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
}

}  // namespace

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      EncodeLine(text.substr(start), out);
      break;
    }
    EncodeLine(text.substr(start, end - start), out);
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

}  // namespace postrix
