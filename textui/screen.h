// Text screen primitives: direct access to the console's cells without moving the cursor.
// All coordinates are 1-based and inclusive. Rectangles and texts are cut to the 25 x 80
// cells: what would fall off the screen is dropped, nothing is written outside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace postrix {

// Copies the rectangle into `buffer` in the saved-region layout: width, height, top - 1,
// left - 1, then character and attribute of each cell row by row. The buffer should already
// hold at least 4 + 2 * w * h bytes; only those bytes are written (a shorter buffer is grown
// to that size, the one case that allocates).
void SaveRegion(Console& con, int top, int left, int bottom, int right, std::string& buffer);
// Writes a saved region back with its top-left cell at (row, col); row 0 means at the place it
// was saved from.
void RestoreRegion(Console& con, int row, int col, const std::string& buffer);
// Sets attributes of the rectangle: option (high byte) 0 replaces the whole attribute, 1 only
// bits 4-7, 2 or more only bits 0-3.
void PaintRegion(Console& con, int top, int left, int bottom, int right, int attr_word);
// Framed box. Style: below 10 filled, 10-19 filled with shadow, 20+ frame only; frame
// characters of the style less 0, 10 or 20 (0 blanks, 1 single, 2 double, 3 block; any other
// number draws blanks). Shadow attribute = high byte of attr_word, or 8 when it is 0.
void DrawBox(Console& con, int top, int left, int bottom, int right, int attr_word, int style);
// Writes text at the cursor with one attribute; the cursor does not move. Past column 80 the
// text goes on at column 1 of the next row; it stops at the last cell of the screen.
void PrintAttr(Console& con, std::string_view text, int attr_word);
// Writes text at the cursor like PrintAttr; each byte 255 toggles between the two attributes
// (normal first) and is not shown. The byte after a 255 is always shown, so 255 255 shows one
// 255; a 255 at the end of the text shows nothing.
void PrintHighlighted(Console& con, std::string_view text, int normal_attr, int highlight_attr);
// Scrolls the rectangle: mode word high byte 6 up, 7 down, 5 left, below 5 right; low byte the
// distance (0, the full size or more blanks it). A high byte above 7 does nothing.
void ScrollRegion(Console& con, int top, int left, int bottom, int right, int fill_attr,
                  int mode_word);

// Every byte below 32 becomes a blank.
void BlankControlChars(std::string& text);
// Mode 0 lower case, 1 (and 3+) upper case, 2 word capitals; code page 866 letters folded.
void ChangeCase(std::string& text, int mode);
// 1-based position of the first case-insensitive occurrence of pattern in text at or after
// start, or 0.
int FindTextNoCase(int start, std::string_view text, std::string_view pattern);
// Upper-case partner of a code page 866 byte (the byte itself when it has no case).
std::uint8_t UpperCp866(std::uint8_t c);
std::uint8_t LowerCp866(std::uint8_t c);

// Writes `text` at (row, col) with `attr`, cursor untouched: PrintAttr at a given place. Cells
// are counted row after row as in video memory, so the text wraps the way PrintAttr does.
void PutText(Console& con, int row, int col, std::string_view text, int attr);

// Mid(text, start, length) with a 1-based start, as the program's rules read: the characters
// at positions start .. start + length - 1 that exist (a negative length: to the end). Past the
// end gives what is there; a start below 1 keeps the part of the range inside the text.
std::string Mid(std::string_view text, int start, int length = -1);
// 1-based position of `what` in `text` at or after `start`, 0 when it is not there (a start
// below 1 or past the end answers 0).
int Instr(int start, std::string_view text, std::string_view what);

}  // namespace postrix
