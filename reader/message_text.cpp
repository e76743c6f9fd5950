#include "reader/message_text.h"

#include <algorithm>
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
    const std::string key = KludgeKeyword(line);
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
  if (const auto known = CharsetByName(charset)) {
    if (*known == TerminalCharset::kCp866) return Cp866TextToUtf8(bytes);
    return TerminalToUtf8(bytes, *known);
  }
  std::string utf8;
  if (ForeignCharsetToUtf8(charset, bytes, utf8)) return utf8;
  return Cp866TextToUtf8(bytes);
}

Cp866Text Utf8ToCp866Listing(std::string_view utf8) {
  Cp866Text result;
  result.text = Utf8ToCp866(utf8);
  // A character is kept when its one byte in code page 866 is that character again.
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    if (i + length > utf8.size()) length = 1;
    const std::string one(utf8.substr(i, length));
    i += length;
    if (lead < 0x80) continue;
    const std::string byte = Utf8ToCp866(one);
    const bool kept = byte.size() == 1 && static_cast<std::uint8_t>(byte[0]) >= 0x80 &&
                      Cp866TextToUtf8(byte) == one;
    if (!kept &&
        std::find(result.replaced.begin(), result.replaced.end(), one) == result.replaced.end()) {
      result.replaced.push_back(one);
    }
  }
  return result;
}

}  // namespace postrix
