// Base64 files: the encoded form with its three header lines, and a decoder lenient enough for
// the text the program hands it (joined payloads, a "==" line after the data, part headers).
#include <algorithm>
#include <array>
#include <cstdint>

#include "tools/text_lines.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineLength = 76;

// What each byte is to the decoder: its value (0-63) for a base64 digit, kPad for "=",
// kOther for any other byte.
constexpr unsigned char kPad = 64;
constexpr unsigned char kOther = 128;
constexpr std::array<unsigned char, 256> kDigitValues = [] {
  std::array<unsigned char, 256> values{};
  values.fill(kOther);
  for (unsigned char i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  values['='] = kPad;
  return values;
}();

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

// A line's text without the line end and trailing blanks.
std::string_view LineText(std::string_view file, const LineSpan& span) {
  std::string_view text = file.substr(span.start, span.end - span.start);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Where the lines after a leading header block start, or 0 when the file has none.
std::size_t SkipHeaderBlock(std::string_view file) {
  LineWalker lines(file);
  LineSpan span;
  if (!lines.Next(span) || !IsHeaderLine(LineText(file, span))) return 0;
  while (lines.Next(span)) {
    const std::string_view text = LineText(file, span);
    if (IsHeaderLine(text) || IsContinuationLine(text)) continue;
    return text.empty() ? span.next : 0;
  }
  return 0;  // header-like lines not closed by an empty line are text
}

// Decodes groups of four digits; "=" closes the group begun (its whole bytes are kept) and is
// otherwise ignored, so "QUI=DQo=" gives "AB\r\n" and surplus padding does nothing. The
// output is made as long as the whole text at the start (the bytes are never more than the
// digits) and written through a pointer; four digits that start a group go over at once.
class Base64Decoder {
 public:
  explicit Base64Decoder(std::size_t text_size) : out_(text_size, '\0'), write_(out_.data()) {}
  Base64Decoder(const Base64Decoder&) = delete;  // write_ points into out_
  Base64Decoder& operator=(const Base64Decoder&) = delete;

  // Decodes a line of digits and "="; a line holding any other byte is not base64 and is
  // left as it came (false, nothing decoded).
  bool FeedLine(std::string_view line) {
    const std::uint32_t bits = bits_;
    const int count = count_;
    char* const write = write_;
    const auto* at = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = at + line.size();
    while (at < end) {
      if (count_ == 0 && end - at >= 4) {
        const unsigned v0 = kDigitValues[at[0]], v1 = kDigitValues[at[1]], v2 = kDigitValues[at[2]],
                       v3 = kDigitValues[at[3]];
        if ((v0 | v1 | v2 | v3) < kPad) {
          const std::uint32_t group = v0 << 18 | v1 << 12 | v2 << 6 | v3;
          write_[0] = static_cast<char>(group >> 16);
          write_[1] = static_cast<char>((group >> 8) & 0xFF);
          write_[2] = static_cast<char>(group & 0xFF);
          write_ += 3;
          at += 4;
          continue;
        }
      }
      const unsigned value = kDigitValues[*at++];
      if (value == kPad) {
        Flush();
      } else if (value == kOther) {
        bits_ = bits;
        count_ = count;
        write_ = write;
        return false;
      } else {
        bits_ = (bits_ << 6) | value;
        if (++count_ == 4) Flush();
      }
    }
    return true;
  }
  // A group of one digit holds no whole byte and is dropped.
  std::string Finish() {
    Flush();
    out_.resize(static_cast<std::size_t>(write_ - out_.data()));
    return std::move(out_);
  }

 private:
  void Flush() {
    int bytes = count_ == 4 ? 3 : count_ - 1;
    std::uint32_t bits = bits_ << (6 * (4 - count_));
    for (int i = 0; i < bytes; ++i) *write_++ = static_cast<char>((bits >> (16 - 8 * i)) & 0xFF);
    bits_ = 0;
    count_ = 0;
  }
  std::uint32_t bits_ = 0;
  int count_ = 0;
  std::string out_;
  char* write_;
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
  const std::size_t first = SkipHeaderBlock(file);
  Base64Decoder decoder(file.size());
  bool any_data = false;
  std::size_t text_start = file.size();  // where the text after the data begins
  LineWalker lines(file, first);
  for (LineSpan span; lines.Next(span);) {
    const std::string_view text = LineText(file, span);
    if (text.empty()) continue;
    if (!decoder.FeedLine(text)) {
      text_start = span.start;
      break;
    }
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
