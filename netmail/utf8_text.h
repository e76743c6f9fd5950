// UTF-8 text to code page 866: header words and the body of a utf-8 mail.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Where the run of ASCII bytes of `text` that starts at `from` ends: eight bytes are looked
// at a time, so a long run costs one test per eight bytes.
inline std::size_t AsciiRunEnd(std::string_view text, std::size_t from) {
  std::size_t i = from;
  for (std::uint64_t word; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < text.size() && static_cast<std::uint8_t>(text[i]) < 0x80) ++i;
  return i;
}

// How the text of a file handed to ConvertUtf8File is written.
enum class Utf8Transfer {
  kQuotedPrintable,  // quoted-printable: escapes and soft line breaks are decoded first
  kPlain,            // already decoded (8bit, or decoded from base64 or quoted-printable)
};

// Converts a utf-8 text file to code page 866 in place, re-flowed for reading in a netmail:
// each line is converted (Utf8ToCp866) and trimmed; the lines of a paragraph are filled into
// lines shorter than 78 characters, the first indented by three blanks; a paragraph ends at an
// empty line (one empty line is written between paragraphs) and after a line ending in "!".
// A quoted line (beginning with ">") stays a line of its own, wrapped under 80 columns with
// its quote marks when longer. A word longer than a line is cut. Work file: WorkFolder +
// "unicode.tmp", renamed to the file's name when whole.
void ConvertUtf8File(Program& p, std::string_view path,
                     Utf8Transfer transfer = Utf8Transfer::kQuotedPrintable);

// UTF-8 to code page 866, character by character: ASCII stays; a character code page 866 has
// becomes its byte (Cyrillic letters, Є Ї Ў, ° № √ ■, box drawing); typographic characters
// become plain ones (dashes "-", double quotes and guillemets "\"", single quotes "'",
// "..." for the ellipsis, a blank for the no-break and other spaces; zero-width characters and
// the soft hyphen go); accented Latin letters their base letter ("é" e, "ß" ss); other letters
// a look-alike (І I, Ґ Г) and the rest "?". A byte that
// is no part of well-formed UTF-8 is read as windows-1251, the mislabelled mail's usual set.
std::string Utf8ToCp866(std::string_view utf8);

// `bytes` in the character set `charset` (iso-8859-1, windows-1252, ... as a mail names it) as
// UTF-8, through the C library's converters; a byte the set has no character for becomes "?".
// False when the library has no converter of that name.
bool ForeignCharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);
// The same appended to `out` (left as it is when there is no converter); `bytes` is no part
// of `out`.
bool AppendForeignCharsetAsUtf8(std::string_view charset, std::string_view bytes, std::string& out);
// True when the C library has a converter from `charset` (a name as the library spells it).
bool HasConversionToUtf8(std::string_view charset);

// True when `bytes` is well-formed UTF-8 and holds at least one character above ASCII.
bool IsUtf8Text(std::string_view bytes);

// A blank after a "," or "." between two Cyrillic letters, where a sender left it out
// ("да,нет" gives "да, нет"); nothing else changes, so numbers, versions, Latin names,
// addresses and anything in a word holding "/", "@" or ":" stay as they are.
std::string SpacePunctuation(std::string_view text);

}  // namespace postrix
