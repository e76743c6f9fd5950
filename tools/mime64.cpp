// Base64 files: the encoded form with its three header lines, and a decoder lenient enough for
// the text the program hands it (joined payloads, a "==" line after the data, part headers).
#include <algorithm>
#include <cstdint>

#include "tools/text_lines.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBase64Line(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (c != '=' && DigitValue(c) < 0) return false;
  }
  return true;
}

// "Name: value": a name of printable characters other than blank and ":", then ":".
bool IsHeaderLine(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (char c : line.substr(0, colon)) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// A header field continues on lines that begin with a blank or a tab.
bool IsContinuationLine(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// A line of the file: its text without the line end and trailing blanks, and where it starts.
struct Line {
  std::string_view text;
  std::size_t start = 0;
};

std::vector<Line> SplitLines(std::string_view file) {
  std::vector<Line> lines;
  for (std::size_t pos = 0; pos < file.size();) {
    LineSpan span = LineAt(file, pos);
    std::string_view text = file.substr(span.start, span.end - span.start);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    lines.push_back({text, span.start});
    pos = span.next;
  }
  return lines;
}

// The index of the first line after a leading header block, or 0 when the file has none.
std::size_t SkipHeaderBlock(const std::vector<Line>& lines) {
  if (lines.empty() || !IsHeaderLine(lines[0].text)) return 0;
  std::size_t i = 1;
  while (i < lines.size() && (IsHeaderLine(lines[i].text) || IsContinuationLine(lines[i].text))) {
    ++i;
  }
  if (i < lines.size() && lines[i].text.empty()) return i + 1;
  return 0;  // header-like lines not closed by an empty line are text
}

// Decodes groups of four digits; "=" closes the group begun (its whole bytes are kept) and is
// otherwise ignored, so "QUI=DQo=" gives "AB\r\n" and surplus padding does nothing.
class Base64Decoder {
 public:
  void Feed(std::string_view text) {
    for (char c : text) {
      if (c == '=') {
        Flush();
        continue;
      }
      bits_ = (bits_ << 6) | static_cast<std::uint32_t>(DigitValue(c));
      if (++count_ == 4) Flush();
    }
  }
  // A group of one digit holds no whole byte and is dropped.
  std::string Finish() {
    Flush();
    return std::move(out_);
  }

 private:
  void Flush() {
    int bytes = count_ == 4 ? 3 : count_ - 1;
    std::uint32_t bits = bits_ << (6 * (4 - count_));
    for (int i = 0; i < bytes; ++i)
      out_.push_back(static_cast<char>((bits >> (16 - 8 * i)) & 0xFF));
    bits_ = 0;
    count_ = 0;
  }
  std::uint32_t bits_ = 0;
  int count_ = 0;
  std::string out_;
};

// The file name as it may stand between double quotes in a header.
std::string QuotableName(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool plain = c >= ' ' && c <= '~' && c != '"' && c != '\\';
    out.push_back(plain ? c : '_');
  }
  return out;
}

}  // namespace

std::string Base64(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = (bits << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=');
    }
  }
  return out;
}

std::string EncodeMime64(std::string_view data, std::string_view name) {
  std::string out = "Content-Type: application/octet-stream; name=\"" + QuotableName(name) +
                    "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  std::string encoded = Base64(data);
  for (std::size_t i = 0; i < encoded.size(); i += kLineLength) {
    out.append(encoded, i, kLineLength);
    out.append("\r\n");
  }
  return out;
}

Mime64Decoded DecodeMime64(std::string_view file) {
  std::vector<Line> lines = SplitLines(file);
  std::size_t first = SkipHeaderBlock(lines);
  Base64Decoder decoder;
  bool any_data = false;
  std::size_t text_start = file.size();  // where the text after the data begins
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (lines[i].text.empty()) continue;
    if (!IsBase64Line(lines[i].text)) {
      text_start = lines[i].start;
      break;
    }
    decoder.Feed(lines[i].text);
    any_data = true;
  }
  Mime64Decoded result;
  // Only a header block and empty lines: the encoded form of an empty file.
  bool header_only = first > 0 && text_start == file.size();
  if (!any_data && !header_only) return result;
  result.is_base64 = true;
  result.bytes = decoder.Finish();
  if (text_start < file.size()) {
    if (!result.bytes.empty() && result.bytes.back() != '\n') result.bytes.append("\r\n");
    result.bytes.append(file.substr(text_start));
  }
  return result;
}

}  // namespace postrix::tools
