// The text of stored messages between code page 866 (or the set a CHRS kludge names) and UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/terminal_charset.h"

namespace postrix {

// The character set a message's CHRS (or CODEPAGE) kludge names: "CP866 2", "UTF-8 4",
// "KOI8-R 2", "LATIN-1 2", "IBM437 2"... Without such a kludge, or with a name that is no
// set the machine knows, code page 866. The first such kludge counts.
std::string MessageCharset(const std::vector<std::string>& body);

// Stored bytes in `charset` (as MessageCharset answers) as UTF-8; bytes below 32 stay.
std::string StoredTextToUtf8(std::string_view bytes, std::string_view charset);

// A message's set (as MessageCharset answers) looked up once, for the many pieces of one
// message's text: each converted as StoredTextToUtf8 converts it.
class StoredCharset {
 public:
  explicit StoredCharset(std::string_view charset);
  // `bytes` as UTF-8, appended to `out`.
  void AppendUtf8(std::string& out, std::string_view bytes) const;
  std::string ToUtf8(std::string_view bytes) const;

 private:
  std::string name_;
  std::optional<TerminalCharset> known_;  // a set of the program's own tables
};

// UTF-8 text in code page 866 with the stand-ins the import uses for what that set lacks
// (typographic quotes and dashes as plain ones, accented letters as their base letter, "?").
struct Cp866Text {
  std::string text;                   // code page 866
  std::vector<std::string> replaced;  // each replaced character once, in UTF-8, first seen first
};
Cp866Text Utf8ToCp866Listing(std::string_view utf8);

}  // namespace postrix
