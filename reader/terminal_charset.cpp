#include "reader/terminal_charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdint>

#include "netmail/utf8_text.h"
#include "platform/cp866.h"
#include "tools/tools.h"

namespace postrix {
namespace {

// Lower case without "-" and "_": "KOI8-R" and "koi8r" are one name.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// The code points of well-formed UTF-8; a byte that starts none counts as itself.
template <typename Visit>
void ForEachCodePoint(std::string_view utf8, Visit visit) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool good = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + length <= utf8.size());
    for (std::size_t k = 1; good && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      good = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    if (!good) {
      visit(static_cast<char32_t>(lead));
      ++i;
    } else {
      visit(c);
      i += length;
    }
  }
}

tools::Charset ToolCharset(TerminalCharset charset) {
  switch (charset) {
    case TerminalCharset::kKoi8r:
      return tools::Charset::kKoi8r;
    case TerminalCharset::kCp1251:
      return tools::Charset::kWin1251;
    default:
      return tools::Charset::kCp866;
  }
}

}  // namespace

std::optional<TerminalCharset> CharsetByName(std::string_view name) {
  const std::string n = Folded(name);
  if (n == "utf8") return TerminalCharset::kUtf8;
  if (n == "koi8r") return TerminalCharset::kKoi8r;
  if (n == "cp1251" || n == "windows1251" || n == "win1251") return TerminalCharset::kCp1251;
  if (n == "cp866" || n == "ibm866" || n == "866") return TerminalCharset::kCp866;
  return std::nullopt;
}

TerminalCharset CharsetFromLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return CharsetByName(codeset ? codeset : "").value_or(TerminalCharset::kUtf8);
}

std::string Cp866TextToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char c : cp866) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, tools::CharsetToUnicode(tools::Charset::kCp866, b));
    }
  }
  return out;
}

std::string Utf8ToTerminal(std::string_view utf8, TerminalCharset charset) {
  if (charset == TerminalCharset::kUtf8) return std::string(utf8);
  if (charset == TerminalCharset::kCp866) return Utf8ToCp866(utf8);
  std::string out;
  ForEachCodePoint(utf8, [&](char32_t c) {
    out += c < 0x80 ? static_cast<char>(c)
                    : static_cast<char>(tools::CharsetFromUnicode(ToolCharset(charset), c));
  });
  return out;
}

std::string Cp866ToTerminal(std::string_view cp866, TerminalCharset charset) {
  switch (charset) {
    case TerminalCharset::kUtf8:
      return Cp866TextToUtf8(cp866);
    case TerminalCharset::kKoi8r:
      return tools::ConvertCharset(cp866, tools::Conversion::kDosToKoi);
    case TerminalCharset::kCp1251:
      return tools::ConvertCharset(cp866, tools::Conversion::kDosToWin);
    case TerminalCharset::kCp866:
      break;
  }
  return std::string(cp866);
}

std::string TerminalToUtf8(std::string_view text, TerminalCharset charset) {
  if (charset == TerminalCharset::kUtf8) return std::string(text);
  std::string out;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else if (char32_t u = tools::CharsetToUnicode(ToolCharset(charset), b); u != 0) {
      AppendUtf8(out, u);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace postrix
