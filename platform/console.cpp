/*
 * Keeps the cell grid, cursor and text attribute in step as text is written, and tells the backend
 * through OnTeletype and OnClear.
 */
#include "platform/console.h"

#include <algorithm>

namespace postrix {

void Console::SetCursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_col_ = std::clamp(col, 1, kCols);
}

void Console::SetColors(int foreground, int background) {
  // Bit 4 of the foreground becomes the blink bit: foreground 20 on background 1 gives 0x94.
  text_attr_ = static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                         (foreground & 0x10 ? 0x80 : 0));
}

void Console::ClearScreen() {
  cells_.fill(Cell{' ', text_attr_});
  SetCursor(1, 1);
  OnClear();
}

void Console::ScrollUp() {
  // The ranges overlap; copying forwards is right because the target lies before the source.
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{' ', text_attr_});
}

void Console::Write(std::string_view text) {
  OnTeletype(text);
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case '\r':
        cursor_col_ = 1;
        continue;
      case '\n':
        if (cursor_row_ == kRows) {
          ScrollUp();
        } else {
          ++cursor_row_;
        }
        continue;
      case '\b':
        if (cursor_col_ > 1) --cursor_col_;
        continue;
      case 7:
        Beep();
        continue;
      default:
        break;
    }
    At(cursor_row_, cursor_col_) = Cell{b, text_attr_};
    // Filling column 80 wraps at once, so a full row 25 scrolls here and a following CR LF scrolls
    // again.
    if (++cursor_col_ > kCols) {
      cursor_col_ = 1;
      if (cursor_row_ == kRows) {
        ScrollUp();
      } else {
        ++cursor_row_;
      }
    }
  }
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

}  // namespace postrix
