// The character set a netmail's text is written in, named by its CHRS or CODEPAGE kludge
// (FidoNet editors write "CHRS: UTF-8 4", "CHRS: KOI8-R 2", "CODEPAGE: 1251"), and the text
// taken from that set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.h"

namespace postrix {

// The C library's name of the set that the first CHRS or CODEPAGE kludge before the tearline
// names ("UTF-8", "KOI8-R", "CP1251", "ISO-8859-1", "CP437", "CP850", ...); empty for code
// page 866: no such kludge, one naming 866 (also by its old names "+7_FIDO", "+7" and "ALT"),
// or a set the C library does not know.
std::string NetmailCharset(const std::vector<std::string>& lines);

// `text` in the set `charset` (a NetmailCharset name) as UTF-8; a byte that is no character
// of the set becomes "?".
std::string NetmailTextToUtf8(std::string_view charset, std::string_view text);

// UTF-8 text in code page 866 when every character is there and comes through the mail
// character set `mail` (koi8-r or windows-1251) as itself, so that the usual conversion
// sends it unchanged; false when one is not (the text must then go out as UTF-8).
bool Utf8ToCp866Exactly(std::string_view utf8, tools::Charset mail, std::string& cp866);

}  // namespace postrix
