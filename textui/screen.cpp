// Cell-level screen primitives. Every routine clips its rectangle or text to the 2000 cells of
// the screen, so a caller's off-screen coordinate costs a lost cell, never a stray write.
#include "textui/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace postrix {
namespace {

constexpr int kRows = Console::kRows;
constexpr int kCols = Console::kCols;
constexpr int kCells = kRows * kCols;

std::uint8_t Low(int word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}
int High(int word) {
  return (word >> 8) & 0xFF;
}

// A rectangle cut down to the screen; empty when nothing of it is visible.
struct Rect {
  int top, left, bottom, right;
  bool Empty() const { return top > bottom || left > right; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Rect Clip(int top, int left, int bottom, int right) {
  return Rect{std::max(top, 1), std::max(left, 1), std::min(bottom, kRows), std::min(right, kCols)};
}

// Writes the bytes from cell index `index` onward (row after row, as in video memory), one
// attribute for all; cells before the first or past the last are dropped.
void WriteLinear(Console& con, int index, std::string_view text, std::uint8_t attr) {
  auto& cells = con.Cells();
  for (char c : text) {
    if (index >= kCells) return;
    if (index >= 0) cells[index] = Cell{static_cast<std::uint8_t>(c), attr};
    ++index;
  }
}

int CursorIndex(const Console& con) {
  return (con.CursorRow() - 1) * kCols + (con.CursorCol() - 1);
}

void FillRow(Console& con, int row, int c1, int c2, std::uint8_t ch, std::uint8_t attr) {
  if (row < 1 || row > kRows) return;
  for (int c = std::max(c1, 1); c <= std::min(c2, kCols); ++c) con.At(row, c) = Cell{ch, attr};
}

// Frame characters: top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
constexpr std::uint8_t kFrames[4][8] = {
    {32, 32, 32, 32, 32, 32, 32, 32},
    {218, 196, 191, 179, 179, 192, 196, 217},
    {201, 205, 187, 186, 186, 200, 205, 188},
    {219, 223, 219, 219, 219, 219, 220, 219},
};

void PutCell(Console& con, int row, int col, std::uint8_t ch, std::uint8_t attr) {
  if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) con.At(row, col) = Cell{ch, attr};
}

void ShadeCell(Console& con, int row, int col, std::uint8_t attr) {
  if (row >= 1 && row <= kRows && col >= 1 && col <= kCols) con.At(row, col).attr = attr;
}

}  // namespace

// A cell is its character byte then its attribute byte, the saved-region layout itself: a row
// of cells is copied as one run of bytes either way.
static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1 &&
              std::is_trivially_copyable_v<Cell>);

void SaveRegion(Console& con, int top, int left, int bottom, int right, std::string& buffer) {
  Rect r = Clip(top, left, bottom, right);
  int w = r.Empty() ? 0 : r.Width();
  int h = r.Empty() ? 0 : r.Height();
  std::size_t need = 4 + 2 * static_cast<std::size_t>(w) * h;
  if (buffer.size() < need) buffer.resize(need);  // only when the caller's buffer is short
  buffer[0] = static_cast<char>(w);
  buffer[1] = static_cast<char>(h);
  buffer[2] = static_cast<char>(r.top - 1);
  buffer[3] = static_cast<char>(r.left - 1);
  std::size_t pos = 4;
  for (int row = r.top; row < r.top + h; ++row, pos += 2 * static_cast<std::size_t>(w)) {
    std::memcpy(buffer.data() + pos, &con.At(row, r.left), 2 * static_cast<std::size_t>(w));
  }
}

void RestoreRegion(Console& con, int row, int col, const std::string& buffer) {
  if (buffer.size() < 4) return;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
  const int w = byte(0), h = byte(1);
  if (row == 0) {
    row = byte(2) + 1;
    col = byte(3) + 1;
  }
  // A truncated buffer restores the whole cells it holds; cells off the screen are dropped.
  const std::size_t cells = (buffer.size() - 4) / 2;
  for (int y = 0; y < h; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * w;
    if (first >= cells) return;
    const int held = static_cast<int>(std::min<std::size_t>(w, cells - first));
    if (row + y < 1 || row + y > kRows) continue;
    const int from = std::max(0, 1 - col);
    const int to = std::min(held, kCols + 1 - col);
    if (from < to) {
      std::memcpy(&con.At(row + y, col + from), buffer.data() + 4 + 2 * (first + from),
                  2 * static_cast<std::size_t>(to - from));
    }
  }
}

void PaintRegion(Console& con, int top, int left, int bottom, int right, int attr_word) {
  Rect r = Clip(top, left, bottom, right);
  std::uint8_t a = Low(attr_word);
  int option = High(attr_word);
  for (int row = r.top; row <= r.bottom; ++row) {
    for (int col = r.left; col <= r.right; ++col) {
      std::uint8_t& cell = con.At(row, col).attr;
      if (option == 0) {
        cell = a;
      } else if (option == 1) {
        cell = static_cast<std::uint8_t>((cell & 0x0F) | (a & 0xF0));
      } else {
        cell = static_cast<std::uint8_t>((cell & 0xF0) | (a & 0x0F));
      }
    }
  }
}

void DrawBox(Console& con, int top, int left, int bottom, int right, int attr_word, int style) {
  std::uint8_t a = Low(attr_word);
  std::uint8_t shadow = High(attr_word) == 0 ? 8 : static_cast<std::uint8_t>(High(attr_word));
  bool filled = style < 20;
  bool with_shadow = style >= 10 && style < 20;
  int frame = style >= 20 ? style - 20 : style >= 10 ? style - 10 : style;
  // A frame number beyond the table has no characters of its own: draw blanks.
  const std::uint8_t* f = kFrames[frame >= 0 && frame <= 3 ? frame : 0];

  PutCell(con, top, left, f[0], a);
  FillRow(con, top, left + 1, right - 1, f[1], a);
  PutCell(con, top, right, f[2], a);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    PutCell(con, row, left, f[3], a);
    if (filled) FillRow(con, row, left + 1, right - 1, ' ', a);
    PutCell(con, row, right, f[4], a);
  }
  PutCell(con, bottom, left, f[5], a);
  FillRow(con, bottom, left + 1, right - 1, f[6], a);
  PutCell(con, bottom, right, f[7], a);

  if (!with_shadow) return;
  int sw = std::clamp(kCols - right, 0, 2);  // 2 columns, 1 against column 80, none at it
  for (int row = top + 1; row <= bottom; ++row) {
    for (int col = right + 1; col <= right + sw; ++col) ShadeCell(con, row, col, shadow);
  }
  if (bottom < kRows) {
    for (int col = left + 2; col <= right + sw; ++col) ShadeCell(con, bottom + 1, col, shadow);
  }
}

void PrintAttr(Console& con, std::string_view text, int attr_word) {
  WriteLinear(con, CursorIndex(con), text, Low(attr_word));
}

void PrintHighlighted(Console& con, std::string_view text, int normal_attr, int highlight_attr) {
  auto& cells = con.Cells();
  int index = CursorIndex(con);
  bool highlight = false;
  // A 255 switches the colour and the byte after it is shown whatever it is, so "255 255"
  // shows one 255; a 255 at the very end has nothing to show and ends the text.
  for (std::size_t i = 0; i < text.size() && index < kCells; ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (b == 255) {
      if (i + 1 == text.size()) return;
      highlight = !highlight;
      b = static_cast<std::uint8_t>(text[++i]);
    }
    cells[index++] = Cell{b, Low(highlight ? highlight_attr : normal_attr)};
  }
}

void ScrollRegion(Console& con, int top, int left, int bottom, int right, int fill_attr,
                  int mode_word) {
  Rect r = Clip(top, left, bottom, right);
  if (r.Empty()) return;
  int op = High(mode_word);
  int n = Low(mode_word);
  Cell blank{' ', Low(fill_attr)};
  bool vertical = op == 6 || op == 7;
  if (op > 7) return;  // no such operation
  int size = vertical ? r.Height() : r.Width();
  if (n == 0 || n >= size) {
    for (int row = r.top; row <= r.bottom; ++row)
      FillRow(con, row, r.left, r.right, ' ', blank.attr);
    return;
  }
  switch (op) {
    case 6:  // up: row k takes row k + n
      for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.left; col <= r.right; ++col) {
          con.At(row, col) = row + n <= r.bottom ? con.At(row + n, col) : blank;
        }
      }
      break;
    case 7:  // down: from the bottom, row k takes row k - n
      for (int row = r.bottom; row >= r.top; --row) {
        for (int col = r.left; col <= r.right; ++col) {
          con.At(row, col) = row - n >= r.top ? con.At(row - n, col) : blank;
        }
      }
      break;
    case 5:  // left
      for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.left; col <= r.right; ++col) {
          con.At(row, col) = col + n <= r.right ? con.At(row, col + n) : blank;
        }
      }
      break;
    default:  // right
      for (int row = r.top; row <= r.bottom; ++row) {
        for (int col = r.right; col >= r.left; --col) {
          con.At(row, col) = col - n >= r.left ? con.At(row, col - n) : blank;
        }
      }
      break;
  }
}

void PutText(Console& con, int row, int col, std::string_view text, int attr) {
  WriteLinear(con, (row - 1) * kCols + (col - 1), text, Low(attr));
}

}  // namespace postrix
