// The text of stored messages between code page 866 (or the set a CHRS kludge names) and UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace postrix {

// The character set a message's CHRS (or CODEPAGE) kludge names: "CP866 2", "UTF-8 4",
// "KOI8-R 2", "LATIN-1 2", "IBM437 2"... Without such a kludge, or with a name that is no
// set the machine knows, code page 866. The first such kludge counts.
std::string MessageCharset(const std::vector<std::string>& body);

// Stored bytes in `charset` (as MessageCharset answers) as UTF-8; bytes below 32 stay.
std::string StoredTextToUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text in code page 866 with the stand-ins the import uses for what that set lacks
// (typographic quotes and dashes as plain ones, accented letters as their base letter, "?").
struct Cp866Text {
  std::string text;                   // code page 866
  std::vector<std::string> replaced;  // each replaced character once, in UTF-8, first seen first
};
Cp866Text Utf8ToCp866Listing(std::string_view utf8);

}  // namespace postrix
