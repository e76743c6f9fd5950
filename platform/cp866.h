// Code page 866, the character set of the program's screen and text, and its Unicode
// counterparts: as the DOS screen font draws each byte, and back for keyboard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace postrix {

// The glyph the DOS screen font shows for a byte: letters and box drawing for 128..255, the
// symbols of the control codes 1..31 (☺ ☻ ♥ … ▲ ▼) and 127 (⌂); 0 and 255 show as blanks.
char32_t Cp866Glyph(std::uint8_t byte);

// The code page 866 byte of a typed character: ASCII as itself, 128..255 where the character
// exists there (Cyrillic, box drawing, ° № ■ …); nothing for the rest. The control-code
// symbols are screen glyphs only and give nothing.
std::optional<std::uint8_t> Cp866FromUnicode(char32_t code_point);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// The text as the screen shows it, in UTF-8 (every byte through Cp866Glyph).
std::string Cp866ToUtf8(std::string_view cp866);

}  // namespace postrix
