/*
 * Rebuilds lines of text from writes aimed at screen positions. Feed places characters by column
 * in line_, which lasts between calls, so the caller has to end with Flush to get an unfinished
 * line.
 */
#include "platform/terminal_teletype.h"

#include "platform/console.h"
#include "platform/cp866.h"

namespace postrix {

std::string TeletypeText::FinishLine() {
  std::size_t end = line_.find_last_not_of(' ');
  std::string out =
      Cp866ToUtf8(std::string_view(line_).substr(0, end == std::string::npos ? 0 : end + 1));
  out += '\n';
  line_.clear();
  // On the bottom row the number stays, as on a screen that scrolls.
  if (row_ < Console::kRows) ++row_;
  return out;
}

std::string TeletypeText::Feed(std::string_view cp866, int row, int col) {
  std::string out;
  if (row_ != 0 && row != row_ && !line_.empty()) out += FinishLine();
  row_ = row;
  col_ = col;
  for (char c : cp866) {
    switch (c) {
      case '\r':
        col_ = 1;
        continue;
      case '\n':
        out += FinishLine();
        continue;
      case '\b':
        if (col_ > 1) --col_;
        continue;
      case '\a':
        continue;
      default:
        break;
    }
    // Blanks fill a gap: with 3 characters held and col_ 6, the line grows to 6 and the character
    // lands at index 5.
    if (line_.size() < static_cast<std::size_t>(col_)) line_.resize(col_, ' ');
    line_[col_ - 1] = c;
    if (++col_ > Console::kCols) {
      out += FinishLine();
      col_ = 1;
    }
  }
  return out;
}

std::string TeletypeText::Flush() {
  return line_.empty() ? std::string() : FinishLine();
}

}  // namespace postrix
