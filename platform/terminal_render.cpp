/*
 * Turns a grid of code page 866 cells into terminal bytes. RenderFrame walks the grid row by row
 * and passes each cell that differs from the ShownScreen to Painter, which appends the cursor
 * move, the colour change and the glyph, and records their effect in that same ShownScreen. The
 * next frame is compared with this record, so the returned bytes have to reach the terminal
 * complete and in order. RowsAsText keeps no record and writes whole rows from top to bottom.
 */
#include "platform/terminal_render.h"

#include <optional>

#include "platform/cp866.h"

namespace postrix {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Attribute 0x1E has foreground 14: the bright base 90 plus kAnsiColour[6], which is 3, gives 93.
// Its background 1 gives 40 + 4 = 44.
int ForegroundCode(int attr) {
  int fg = attr & 0x0F;
  return (fg < 8 ? 30 : 90) + kAnsiColour[fg & 7];
}

int BackgroundCode(int attr) {
  return ((attr & 0x80) ? 100 : 40) + kAnsiColour[(attr >> 4) & 7];
}

// Glyphs whose width terminals disagree on (the control-code symbols, some of which have emoji
// forms) and the no-break space: after one, the cursor position is not trusted.
bool UncertainWidth(std::uint8_t ch) {
  return ch < 0x20 || ch == 0x7F || ch == 0xFF;
}

// A count of 1 is the default and is left out to save a byte. Zero must not be passed, since
// terminals take it as 1; the conditions in MoveTo rule it out.
std::string Csi(int n, char final) {
  return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final;
}

std::string AbsoluteMove(int row, int col) {
  if (col == 1) return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

class Painter {
 public:
  Painter(ShownScreen& shown, const ScreenFrame& frame) : shown_(shown), want_(*frame.cells) {}

  void MoveTo(int row, int col) {
    if (shown_.row == row && shown_.col == col) return;
    std::string best = AbsoluteMove(row, col);
    // Only a strictly shorter candidate replaces the current best, so on a tie the earlier one
    // stays.
    auto consider = [&](std::string candidate) {
      if (candidate.size() < best.size()) best = std::move(candidate);
    };
    if (shown_.row == row && shown_.col > 0) {
      if (col > shown_.col) {
        consider(Csi(col - shown_.col, 'C'));
        // From column 10 to 12, two unchanged ASCII glyphs cost 2 bytes, where ESC [ 2 C costs 4.
        if (auto gap = UnchangedRun(row, shown_.col, col)) consider(*gap);
      } else {
        consider(Csi(shown_.col - col, 'D'));
        consider(col == 1 ? "\r" : "\r" + Csi(col - 1, 'C'));
      }
    } else if (shown_.row > 0 && row == shown_.row + 1 && col == 1) {
      consider("\r\n");  // never on the last row, so it cannot scroll
    }
    out_ += best;
    shown_.row = row;
    shown_.col = col;
  }

  void Put(int row, int col) {
    const Cell& c = want_[Index(row, col)];
    MoveTo(row, col);
    if (shown_.attr != c.attr) {
      out_ += SgrFor(shown_.attr, c.attr);
      shown_.attr = c.attr;
    }
    AppendUtf8(out_, Cp866Glyph(c.ch));
    shown_.cells[Index(row, col)] = c;
    // Past the last column the cursor sits in the "pending wrap" state; position unknown.
    if (col == Console::kCols || UncertainWidth(c.ch)) {
      // With both set to 0 neither relative branch of MoveTo applies, so the next move is absolute
      // and any drift ends there.
      shown_.row = shown_.col = 0;
    } else {
      shown_.col = col + 1;
    }
  }

  std::string& out() { return out_; }

 private:
  static int Index(int row, int col) { return (row - 1) * Console::kCols + (col - 1); }

  // The glyphs of cells [from, to) of a row when they are unchanged and in the current
  // attribute, so that writing them again moves the cursor.
  std::optional<std::string> UnchangedRun(int row, int from, int to) const {
    std::string s;
    for (int c = from; c < to; ++c) {
      const Cell& cell = want_[Index(row, c)];
      if (cell != shown_.cells[Index(row, c)] || cell.attr != shown_.attr ||
          UncertainWidth(cell.ch)) {
        return std::nullopt;
      }
      AppendUtf8(s, Cp866Glyph(cell.ch));
      // The longest absolute move, such as ESC [ 25 ; 80 H, is 8 bytes, so a longer run can't win.
      if (s.size() > 8) return std::nullopt;
    }
    return s;
  }

  ShownScreen& shown_;
  const ScreenCells& want_;
  std::string out_;
};

}  // namespace

std::string SgrFor(int from, int to) {
  const int fg = ForegroundCode(to), bg = BackgroundCode(to);
  // From an unknown state the leading 0 also clears bold, underline and the like. From a known
  // one, 0x07 to 0x17 changes only the background and gives ESC [ 44 m.
  if (from < 0) return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
  std::string params;
  if (ForegroundCode(from) != fg) params = std::to_string(fg);
  if (BackgroundCode(from) != bg) params += (params.empty() ? "" : ";") + std::to_string(bg);
  return params.empty() ? "" : "\x1b[" + params + "m";
}

int CursorShapeCode(CursorShape shape) {
  return shape == CursorShape::kBlock ? 1 : 3;
}

std::string RenderFrame(ShownScreen& shown, const ScreenFrame& frame,
                        const RenderOptions& options) {
  Painter painter(shown, frame);
  // A reference to the painter's own buffer: the cursor sequences appended here and the painter's
  // output must form one stream in this order.
  std::string& out = painter.out();
  if (!frame.cursor_visible && shown.cursor_visible != 0) {
    out += "\x1b[?25l";  // hide before painting, so the cursor is not seen moving
    shown.cursor_visible = 0;
  }
  const ScreenCells& want = *frame.cells;
  for (int row = 1; row <= Console::kRows; ++row) {
    for (int col = 1; col <= Console::kCols; ++col) {
      const int i = (row - 1) * Console::kCols + (col - 1);
      // Without cells_known, a default cell in the record could equal the wanted one and be left
      // unpainted.
      if (!shown.cells_known || shown.cells[i] != want[i]) painter.Put(row, col);
    }
  }
  shown.cells_known = true;
  if (options.cursor_shapes && shown.cursor_shape != static_cast<int>(frame.cursor_shape)) {
    out += "\x1b[" + std::to_string(CursorShapeCode(frame.cursor_shape)) + " q";
    shown.cursor_shape = static_cast<int>(frame.cursor_shape);
  }
  // Painting leaves the cursor after the last glyph sent, so it is placed last and shown only once
  // it is there. A hidden cursor needs no move.
  if (frame.cursor_visible) {
    painter.MoveTo(frame.cursor_row, frame.cursor_col);
    if (shown.cursor_visible != 1) {
      out += "\x1b[?25h";
      shown.cursor_visible = 1;
    }
  }
  return out;
}

// A last_row below first_row gives an empty string, as when the cursor is on row 1 and the caller
// passes CursorRow() - 1.
std::string RowsAsText(const ScreenCells& cells, int first_row, int last_row) {
  auto visible = [](const Cell& c) {
    return !(c.ch == ' ' || c.ch == 0 || c.ch == 0xFF) || (c.attr & 0xF0) != 0;
  };
  auto sgr = [](int attr) {
    const int fg = attr & 0x0F;
    const std::string fg_code = fg == 7 ? "39" : std::to_string(ForegroundCode(attr));
    const std::string bg_code = (attr & 0xF0) == 0 ? "49" : std::to_string(BackgroundCode(attr));
    return "\x1b[" + fg_code + ";" + bg_code + "m";
  };
  std::string out;
  for (int row = first_row; row <= last_row; ++row) {
    const Cell* line = &cells[(row - 1) * Console::kCols];
    int last = Console::kCols;
    while (last > 0 && !visible(line[last - 1])) --last;
    // Each row ends with a reset, so the attribute is unknown again and the first cell sends its
    // colours; 0x07 becomes ESC [ 39 ; 49 m.
    int attr = -1;
    for (int col = 1; col <= last; ++col) {
      const Cell& c = line[col - 1];
      if (c.attr != attr) out += sgr(attr = c.attr);
      AppendUtf8(out, Cp866Glyph(c.ch));
    }
    // The reset precedes the line break because a scroll may fill the new line with the current
    // background.
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace postrix
