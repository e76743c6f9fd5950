#include "netmail/netmail_charset.h"

#include <charconv>
#include <cstdint>

#include "netmail/msg_header.h"
#include "netmail/utf8_text.h"
#include "platform/cp866.h"

namespace postrix {
namespace {

std::string UpperLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The C library's name for a set as a kludge names it; empty for code page 866.
std::string LibraryName(std::string id) {
  id = UpperLatin(id);
  if (AllDigits(id)) id = "CP" + id;  // CODEPAGE gives the number alone
  if (id == "CP866" || id == "IBM866" || id == "+7_FIDO" || id == "+7" || id == "ALT") return {};
  if (id == "IBMPC") return "CP437";
  if (id == "KOI8") return "KOI8-R";
  if (id == "UTF8") return "UTF-8";
  if (id.starts_with("LATIN-") && AllDigits(id.substr(6))) {
    static const char* const kLatin[] = {
        "",           "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",
        "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15"};
    // A number too long for any type is no Latin set either (not a reason to stop).
    std::size_t n = std::size(kLatin);
    std::from_chars(id.data() + 6, id.data() + id.size(), n);
    return n < std::size(kLatin) ? kLatin[n] : std::string();
  }
  return HasConversionToUtf8(id) ? id : std::string();
}

// The code points of well-formed UTF-8 (the converter's output always is).
template <typename Each>
bool ForEachCodePoint(std::string_view utf8, Each each) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + n > utf8.size()) return false;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    if (!each(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string NetmailCharset(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (IsTearline(line)) break;
    if (!IsKludgeLine(line)) continue;
    const std::string key = KludgeKeyword(line);
    if (key != "CHRS:" && key != "CHRS" && key != "CODEPAGE:" && key != "CODEPAGE") continue;
    std::string_view value = std::string_view(line).substr(std::min(line.size(), key.size() + 2));
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string_view::npos) return {};
    value.remove_prefix(start);
    return LibraryName(std::string(value.substr(0, value.find(' '))));
  }
  return {};
}

std::string NetmailTextToUtf8(std::string_view charset, std::string_view text) {
  std::string utf8;
  if (!ForeignCharsetToUtf8(charset, text, utf8)) return std::string(text);
  return utf8;
}

bool Utf8ToCp866Exactly(std::string_view utf8, tools::Charset mail, std::string& cp866) {
  const tools::ByteTable& table =
      tools::ConversionTable(mail == tools::Charset::kWin1251 ? tools::Conversion::kDosToWin
                                                              : tools::Conversion::kDosToKoi);
  std::string out;
  const bool exact = ForEachCodePoint(utf8, [&](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      return true;
    }
    const std::optional<std::uint8_t> b = Cp866FromUnicode(c);
    if (!b || *b < 0x80 || tools::CharsetToUnicode(mail, table[*b]) != c) return false;
    out += static_cast<char>(*b);
    return true;
  });
  if (exact) cp866 = std::move(out);
  return exact;
}

}  // namespace postrix
