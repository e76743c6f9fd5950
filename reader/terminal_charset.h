// The character set of the user's terminal, and text between it and the program's code page 866.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace postrix {

enum class TerminalCharset { kUtf8, kKoi8r, kCp1251, kCp866 };

// The set a charset name stands for ("UTF-8", "utf8", "KOI8-R", "CP1251", "windows-1251",
// "CP866", "IBM866"; letters in any case); nothing for another name.
std::optional<TerminalCharset> CharsetByName(std::string_view name);

// The terminal's set from the locale (LC_ALL, LC_CTYPE, LANG, as setlocale reads them). A
// locale whose set is none of the four (the plain "C" locale among them) counts as UTF-8, which
// today's terminals show.
TerminalCharset CharsetFromLocale();

// Code page 866 text as the terminal shows it. Bytes below 32 stay as they are; a character
// the terminal's set lacks becomes a look-alike or "?".
std::string Cp866ToTerminal(std::string_view cp866, TerminalCharset charset);
// UTF-8 text in the terminal's set.
std::string Utf8ToTerminal(std::string_view utf8, TerminalCharset charset);
// Text in the terminal's set as UTF-8.
std::string TerminalToUtf8(std::string_view text, TerminalCharset charset);
// Code page 866 text as UTF-8, bytes below 32 as they are (no screen glyphs).
std::string Cp866TextToUtf8(std::string_view cp866);
// The same two appended to `out` (for text converted in pieces into one string).
void AppendTerminalAsUtf8(std::string& out, std::string_view text, TerminalCharset charset);
void AppendCp866TextAsUtf8(std::string& out, std::string_view cp866);

}  // namespace postrix
