// RFC 2047 encoded words in mail headers, the character sets of header texts, and DOS file
// names made from decoded attachment names.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Modes of HeaderWord.
enum HeaderWordMode : int {
  kHeaderDecodeRaw = -1,  // decode, no character-set conversion
  kHeaderDecode = 1,      // decode and convert to code page 866
  kHeaderFileName = 2,    // as 1, then make an upper-case 8.3 file name
  kHeaderDecodeName = 3,  // the same as 1
  kHeaderEncode = 4,      // encode a text with bytes above 127 as one base64 word
};

// Encodes or decodes a header text through the conversion tools and the one-line work file
// WorkFolder + "subject.tmp" (deleted first in every mode; the tools' console output goes to
// WorkFolder + "mime64.tmp").
//
// Encoding gives "=?koi8-r?B?" (or "=?windows-1251?B?" when WorkFolder + "dos_koi.old"
// exists) + the base64 of the converted text + "?=", or the text unchanged when it has no
// byte above 127 or the tools leave no work file.
//
// Decoding cuts the text into plain text and encoded words (=?charset?B?...?= or ?Q?, the
// letter in either case, "_" in a Q word a blank), decodes each word by its own form through
// the base64 or the quoted-printable tool, and converts it from its own charset: none for
// "cp866", "ascii" or "unknown", koi8-r for "koi" and by default, windows-1251 for "1251",
// UTF-8 for "utf-8" or "utf8" (any case; in UTF-8 by Utf8ToCp866, without tools). Blanks
// between two words vanish, and adjacent words of one charset are decoded as one run of bytes;
// plain text around them stays (ASCII as it is; 8-bit text from UTF-8 when it is well-formed
// UTF-8, else from the set the whole text names). A text without words is converted as a whole
// the same way, so a plain subject is read as koi8-r unless it names another set. Mode -1
// converts nothing, mode 2 makes ShortFileName of the whole decoded text. Only the first line
// of each decoded piece is kept; the result ends with one blank. An empty work file after a
// converter fails (62).
std::string HeaderWord(Program& p, std::string_view text, int mode);

// Transliteration of the 32 upper-case code page 866 letters А..Я (bytes 0x80..0x9F).
inline constexpr std::string_view TranslitTable = "ABVGDEJZIIKLMNOPRSTUFHCCSS`I`EUJ";

// The character-set state a header text or a charset name gives: 0 none (code page 866),
// 1 koi8-r, 2 windows-1251, 3 UTF-8; the later test in that order wins.
int HeaderCharset(std::string_view text);

// The file-name step of mode 2: dots except within the last five characters become "_", the
// name is cut to 8 characters (plus "." and 3), upper-cased with the code page 866 letters,
// Cyrillic capitals transliterated, other bytes above 127, later dots and characters DOS
// refuses made "_"; a lone "." (the folder itself) becomes "_".
std::string ShortFileName(std::string name);

}  // namespace postrix
