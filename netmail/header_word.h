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
// Decoding takes the first "?B?" word (else the first "?Q?" word; the letter in either case)
// up to its "?=" ("_" in a Q word is a blank): the text after that "?=" less one blank is
// decoded in mode 1 and appended after one blank, while any text before the word is not
// kept (the second of two adjacent words is thus set off by a blank). The charset comes from the
// whole text: koi8-r by default, none for "cp866", "ascii" or "unknown", koi8-r for "koi",
// windows-1251 for "1251", UTF-8 for "utf-8" (the last found in that order wins), so a text
// without encoded words is converted from koi8-r (or the charset its words name). The result
// always ends with " " + the decoded rest. An empty work file after the tools fails (62).
std::string HeaderWord(Program& p, std::string_view text, int mode);

// Transliteration of the 32 upper-case code page 866 letters А..Я (bytes 0x80..0x9F).
inline constexpr std::string_view TranslitTable = "ABVGDEJZIIKLMNOPRSTUFHCCSS`I`EUJ";

// The character-set state of a header text: 0 none (code page 866), 1 koi8-r,
// 2 windows-1251, 3 UTF-8.
int HeaderCharset(std::string_view text);

// The file-name step of mode 2: dots except within the last five characters become "_", the
// name is cut to 8 characters (plus "." and 3), upper-cased with the code page 866 letters,
// Cyrillic capitals transliterated, other bytes above 127, later dots and characters DOS
// refuses made "_".
std::string ShortFileName(std::string name);

}  // namespace postrix
