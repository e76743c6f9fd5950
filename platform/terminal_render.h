// The terminal backend's output: what the terminal shows, and the bytes that bring it to a new
// screen. Pure functions of (shown, wanted), so tests check the exact bytes.
//
// Colours: the PC foreground 0..15 maps to SGR 30..37 and 90..97, the background 0..7 to
// 40..47. The blink bit is shown as a bright background (100..107), as a VGA adapter with
// blinking switched off shows it; terminals that blink do it badly or not at all.
// Characters are sent as the UTF-8 of the DOS screen font's glyphs (cp866.h).
#pragma once

#include <array>
#include <string>

#include "platform/console.h"

namespace postrix {

using ScreenCells = std::array<Cell, Console::kRows * Console::kCols>;

// What the program wants shown.
struct ScreenFrame {
  const ScreenCells* cells = nullptr;
  int cursor_row = 1;  // 1-based
  int cursor_col = 1;
  bool cursor_visible = true;
  CursorShape cursor_shape = CursorShape::kUnderline;
};

// What the terminal shows, as far as we know. A fresh value knows nothing, so the first
// render paints every cell.
struct ShownScreen {
  ScreenCells cells{};
  bool cells_known = false;
  int attr = -1;  // current SGR attribute, -1 unknown
  int row = 0;    // cursor position, 0 unknown
  int col = 0;
  int cursor_visible = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_shape = -1;    // -1 unknown, else CursorShape
};

struct RenderOptions {
  // Send DECSCUSR for the cursor shape (off for the Linux console, which would print it).
  bool cursor_shapes = true;
};

// The bytes that change the terminal from `shown` to `frame`; `shown` is updated to match.
// Unchanged cells are not sent; the cursor moves by the shortest of an absolute move, a
// relative move, CR, CR LF, or rewriting the unchanged cells in between; the SGR is sent only
// when the attribute changes, and then only its changed part. An unchanged frame gives "".
std::string RenderFrame(ShownScreen& shown, const ScreenFrame& frame,
                        const RenderOptions& options = {});

// The SGR sequence that changes the attribute `from` (-1: unknown) to `to`.
std::string SgrFor(int from, int to);

// The DECSCUSR code for a cursor shape (the DOS cursor blinks: blinking underline or block).
int CursorShapeCode(CursorShape shape);

// The text of rows first..last of `cells` for a terminal's main screen, where it stays after
// the program ends: each row in its colours up to its last visible cell (a blank on black is
// not visible), then SGR reset and CR LF. Light grey (7) and the black background (0) are
// sent as the terminal's default colours, so the text reads like the shell's own.
std::string RowsAsText(const ScreenCells& cells, int first_row, int last_row);

}  // namespace postrix
