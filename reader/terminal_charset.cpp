#include "reader/terminal_charset.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>

#include "netmail/utf8_text.h"
#include "platform/cp866.h"
#include "tools/tools.h"

namespace postrix {
namespace {

// The longest name CharsetByName knows, "windows1251", folded.
constexpr std::size_t kLongestName = 11;

// The code point of well-formed UTF-8 at `i`, or the byte there when it starts none;
// `i` moves past it.
char32_t NextCodePoint(std::string_view utf8, std::size_t& i) {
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
    ++i;
    return lead;
  }
  i += length;
  return c;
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

// Each byte of a set as UTF-8 (at most four bytes), for text converted a byte at a time.
struct Utf8Of {
  char bytes[4];
  std::uint8_t size;
};
using Utf8Table = std::array<Utf8Of, 256>;

// The table of a set, made from the UTF-8 each byte converts to.
template <typename Utf8OfByte>
Utf8Table MakeTable(Utf8OfByte utf8_of_byte) {
  Utf8Table table{};
  for (int b = 0; b < 256; ++b) {
    const std::string utf8 = utf8_of_byte(static_cast<std::uint8_t>(b));
    table[b].size = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(table[b].bytes, utf8.data(), utf8.size());
  }
  return table;
}

// Appends `text` converted by `table`, writing straight into the grown string.
void AppendByTable(std::string& out, std::string_view text, const Utf8Table& table) {
  const std::size_t start = out.size();
  out.resize(start + text.size() * 4);
  char* to = out.data() + start;
  for (const char c : text) {
    const Utf8Of& u = table[static_cast<std::uint8_t>(c)];
    std::memcpy(to, u.bytes, sizeof u.bytes);
    to += u.size;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

// Code page 866 as UTF-8: ASCII as it is, every other byte its character.
const Utf8Table& Cp866Table() {
  static const Utf8Table table = MakeTable([](std::uint8_t b) {
    std::string out;
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(out, tools::CharsetToUnicode(tools::Charset::kCp866, b));
    }
    return out;
  });
  return table;
}

// A terminal's set (KOI8-R, windows-1251, code page 866) as UTF-8: ASCII as it is, a byte the set
// has no character for "?".
const Utf8Table& TerminalTable(TerminalCharset charset) {
  auto make = [](TerminalCharset set) {
    return MakeTable([set](std::uint8_t b) {
      std::string out;
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else if (char32_t u = tools::CharsetToUnicode(ToolCharset(set), b); u != 0) {
        AppendUtf8(out, u);
      } else {
        out += '?';
      }
      return out;
    });
  };
  static const Utf8Table koi8r = make(TerminalCharset::kKoi8r);
  static const Utf8Table cp1251 = make(TerminalCharset::kCp1251);
  static const Utf8Table cp866 = make(TerminalCharset::kCp866);
  return charset == TerminalCharset::kKoi8r    ? koi8r
         : charset == TerminalCharset::kCp1251 ? cp1251
                                               : cp866;
}

}  // namespace

std::optional<TerminalCharset> CharsetByName(std::string_view name) {
  // Lower case without "-" and "_": "KOI8-R" and "koi8r" are one name. A name longer than
  // any known one is none of them.
  char folded[kLongestName];
  std::size_t size = 0;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    if (size == kLongestName) return std::nullopt;
    folded[size++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const std::string_view n(folded, size);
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

void AppendCp866TextAsUtf8(std::string& out, std::string_view cp866) {
  AppendByTable(out, cp866, Cp866Table());
}

std::string Cp866TextToUtf8(std::string_view cp866) {
  std::string out;
  AppendCp866TextAsUtf8(out, cp866);
  return out;
}

std::string Utf8ToTerminal(std::string_view utf8, TerminalCharset charset) {
  if (charset == TerminalCharset::kUtf8) return std::string(utf8);
  if (charset == TerminalCharset::kCp866) return Utf8ToCp866(utf8);
  // A character takes one byte, and at least one in UTF-8: the text is written into a string
  // of the UTF-8 text's size, runs of ASCII copied as they are.
  const tools::Charset set = ToolCharset(charset);
  std::string out(utf8.size(), '\0');
  char* to = out.data();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t ascii = AsciiRunEnd(utf8, i);
    std::memcpy(to, utf8.data() + i, ascii - i);
    to += ascii - i;
    i = ascii;
    if (i == utf8.size()) break;
    const char32_t c = NextCodePoint(utf8, i);
    *to++ = c < 0x80 ? static_cast<char>(c) : static_cast<char>(tools::CharsetFromUnicode(set, c));
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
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

void AppendTerminalAsUtf8(std::string& out, std::string_view text, TerminalCharset charset) {
  if (charset == TerminalCharset::kUtf8) {
    out += text;
  } else {
    AppendByTable(out, text, TerminalTable(charset));
  }
}

std::string TerminalToUtf8(std::string_view text, TerminalCharset charset) {
  if (charset == TerminalCharset::kUtf8) return std::string(text);
  std::string out;
  AppendTerminalAsUtf8(out, text, charset);
  return out;
}

}  // namespace postrix
