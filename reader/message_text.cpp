#include "reader/message_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "netmail/msg_header.h"
#include "netmail/utf8_text.h"
#include "platform/cp866.h"
#include "reader/terminal_charset.h"
#include "tools/tools.h"

namespace postrix {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// The set name of a kludge value: its first word, with the FidoNet names of sets ("+7_FIDO"
// for code page 866, "IBMPC" for code page 437, "LATIN-1" ...) as the C library names them.
std::string SetName(std::string_view value) {
  std::size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  value = value.substr(start);
  const std::string name = Upper(value.substr(0, value.find(' ')));
  static constexpr std::pair<std::string_view, std::string_view> kFidoNames[] = {
      {"+7_FIDO", "CP866"},      {"+7", "CP866"},
      {"866", "CP866"},          {"IBMPC", "CP437"},
      {"LATIN-1", "ISO-8859-1"}, {"LATIN-2", "ISO-8859-2"},
      {"LATIN-5", "ISO-8859-9"}, {"LATIN-9", "ISO-8859-15"},
  };
  for (const auto& [fido, known] : kFidoNames) {
    if (name == fido) return std::string(known);
  }
  return name;
}

}  // namespace

std::string MessageCharset(const std::vector<std::string>& body) {
  for (const std::string& line : body) {
    if (!IsKludgeLine(line)) continue;
    const std::string_view rest = std::string_view(line).substr(1);  // as KludgeKeyword cuts it
    const std::string_view key = rest.substr(0, rest.find(' '));
    if (key != "CHRS:" && key != "CHRS" && key != "CODEPAGE:" && key != "CODEPAGE") continue;
    const std::string name = SetName(std::string_view(line).substr(1 + key.size()));
    if (name.empty()) continue;
    if (CharsetByName(name)) return name;
    std::string probe;
    return ForeignCharsetToUtf8(name, "a", probe) ? name : "CP866";
  }
  return "CP866";
}

std::string StoredTextToUtf8(std::string_view bytes, std::string_view charset) {
  return StoredCharset(charset).ToUtf8(bytes);
}

StoredCharset::StoredCharset(std::string_view charset)
    : name_(charset), known_(CharsetByName(charset)) {}

void StoredCharset::AppendUtf8(std::string& out, std::string_view bytes) const {
  if (known_) {
    if (*known_ == TerminalCharset::kCp866) {
      AppendCp866TextAsUtf8(out, bytes);
    } else {
      AppendTerminalAsUtf8(out, bytes, *known_);
    }
    return;
  }
  // The C library's converter for the set stays open from one text to the next
  // (ForeignCharsetToUtf8).
  if (!AppendForeignCharsetAsUtf8(name_, bytes, out)) AppendCp866TextAsUtf8(out, bytes);
}

std::string StoredCharset::ToUtf8(std::string_view bytes) const {
  std::string out;
  AppendUtf8(out, bytes);
  return out;
}

namespace {

// The characters code page 866 keeps: those whose one byte in it (Utf8ToCp866) is that
// character again, each as the bytes of its UTF-8 packed into a number, sorted. A character
// kept is the UTF-8 of one of the set's 128 upper bytes, so these are all there are.
const std::array<std::uint32_t, 128>& KeptCharacters() {
  static const std::array<std::uint32_t, 128> kept = [] {
    std::array<std::uint32_t, 128> made{};  // 0: a byte whose character does not come back
    for (int b = 0x80; b < 0x100; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const std::string utf8 = Cp866TextToUtf8(byte);
      if (Utf8ToCp866(utf8) != byte) continue;
      for (const char c : utf8) {
        made[b - 0x80] = made[b - 0x80] << 8 | static_cast<std::uint8_t>(c);
      }
    }
    std::sort(made.begin(), made.end());
    return made;
  }();
  return kept;
}

}  // namespace

Cp866Text Utf8ToCp866Listing(std::string_view utf8) {
  Cp866Text result;
  result.text = Utf8ToCp866(utf8);
  const std::array<std::uint32_t, 128>& kept = KeptCharacters();
  // The characters listed so far, each as its bytes and their count packed into a number,
  // sorted: a text of many different stand-ins is not searched through for each of them.
  std::vector<std::uint64_t> listed;
  // A character is kept when its one byte in code page 866 is that character again.
  for (std::size_t i = 0; i < utf8.size();) {
    i = AsciiRunEnd(utf8, i);  // ASCII is kept
    if (i == utf8.size()) break;
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > utf8.size()) length = 1;
    const std::string_view one = utf8.substr(i, length);
    i += length;
    std::uint32_t packed = 0;
    for (const char c : one) packed = packed << 8 | static_cast<std::uint8_t>(c);
    if (std::binary_search(kept.begin(), kept.end(), packed)) continue;
    const std::uint64_t key = std::uint64_t{one.size()} << 32 | packed;
    const auto at = std::lower_bound(listed.begin(), listed.end(), key);
    if (at == listed.end() || *at != key) {
      listed.insert(at, key);
      result.replaced.emplace_back(one);
    }
  }
  return result;
}

}  // namespace postrix
