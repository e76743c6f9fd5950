// The lines of postrix.cfg: each keyword, its value, and what is wrong with a line that is not
// one the program can take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// A line of postrix.cfg that the program could not take, and what it expects there.
struct ConfigLineProblem {
  int line = 0;      // 1-based
  std::string text;  // "unknown keyword ..."; no file name, no line number
};

// One keyword of postrix.cfg with the form of its value, for messages and the README's table.
struct ConfigKeyword {
  std::string_view key;
  std::string_view value;  // "a folder", "local or modem", ...
};
// Every keyword, in the order the loader tests them.
const std::vector<ConfigKeyword>& ProgramConfigKeywords();

// Reads the text of postrix.cfg into `s`. Lines end at CR, CR LF or LF (a file written on
// Linux reads like one written on DOS); a UTF-8 byte order mark at the start is skipped.
// Empty lines, blank lines and lines whose first non-blank character is ";" or "#" are
// remarks. Any other line must begin, at its first character, with a keyword in capitals,
// then blanks or tabs and the value (trailing blanks stay part of it); FAKEORIGIN is set by
// any line whose first ten characters are its name. A line that does not have that form, a
// keyword without its value and a value of the wrong form are answered as problems and set
// nothing. LOGFILE ("NUL"), GATEADDRESS and CONTACT start from their defaults at every read;
// the other values a read does not find keep what they had.
std::vector<ConfigLineProblem> ReadProgramConfig(std::string_view text, Settings& s);

// True for a FidoNet address zone:net/node or zone:net/node.point (decimal numbers, zone 1 to
// 65535, the others 0 to 65535).
bool IsFidoAddress(std::string_view text);

// The contact line shown under the banner when postrix.cfg has no CONTACT line.
std::string DefaultContactLine(std::string_view gate_address);

}  // namespace postrix
