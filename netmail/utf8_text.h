// UTF-8 text (possibly quoted-printable) to code page 866, for the two converters that only
// know koi8-r and windows-1251.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Converts a text file in place. Per line: blanks trimmed; a line ending in "=" after a
// non-blank is joined with the next line (once; a last line just loses the "="); "=XX"
// escapes of bytes 128 and up are decoded ("=3D" stays the two characters 3 and D); the
// two-byte UTF-8 forms of the 66 Russian letters become windows-1251; lines are re-flowed into
// paragraphs shorter than 78 characters, a paragraph ending at a line that ends in ". =" or
// "!". The first converted line is also written on its own first, so a caller that reads only
// the first line gets the converted text. Work file: WorkFolder + "unicode.tmp". Finally
// runs WorkFolder + "win_dos F F>nul", which gives code page 866.
void ConvertUtf8File(Program& p, std::string_view path);

// A blank after every "," or "." that is followed directly by a non-blank, while the result
// is shorter than 70 characters ("a,b" gives "a, b", "3.14" gives "3. 14").
std::string SpacePunctuation(std::string_view text);

// The quoted-printable and UTF-8 passes of one line (no trimming, joining or re-flow):
// exposed for tests.
std::string DecodeUtf8Line(std::string_view line);

}  // namespace postrix
