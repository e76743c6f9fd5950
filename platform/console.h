// The 25 x 80 text console of a PC: cells of (code page 866 byte, attribute), a cursor,
// teletype output and the BIOS keyboard. Backends: terminal_console.h (a real terminal, or
// plain standard output without one) and virtual_console.h (tests).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace postrix {

// One screen cell: character byte (code page 866) and PC text attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

// A key as the BIOS reports it: an ordinary character (ch != 0, scan may be 0), or an extended
// key (ch == 0 and the scan code). `shift` tells whether a Shift key was down.
struct Key {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool shift = false;
  // Part of a paste (the terminal's bracketed paste): text, not a key typed ahead; kept by
  // DiscardKeys(true). Pasted keys are characters, Enter (a line end) and Tab.
  bool pasted = false;
  bool operator==(const Key&) const = default;
};

enum class CursorShape { kUnderline, kBlock };

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  virtual ~Console() = default;

  // Cells, 1-based row and column; (1, 1) is the top-left cell.
  Cell& At(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
  const Cell& At(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
  // All cells row after row (index = (row - 1) * 80 + (column - 1)).
  std::array<Cell, kRows * kCols>& Cells() { return cells_; }
  const std::array<Cell, kRows * kCols>& Cells() const { return cells_; }

  // Cursor placement (1-based), visibility and shape.
  void SetCursor(int row, int col);
  int CursorRow() const { return cursor_row_; }
  int CursorCol() const { return cursor_col_; }
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }
  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorShape(CursorShape shape) { cursor_shape_ = shape; }
  CursorShape GetCursorShape() const { return cursor_shape_; }

  // Current text colours for ClearScreen and teletype output (foreground 0-15, background 0-7).
  void SetColors(int foreground, int background);
  std::uint8_t TextAttr() const { return text_attr_; }

  // Fills the screen with blanks in the current colours; cursor to (1, 1).
  void ClearScreen();
  // Teletype output at the cursor in the current colours: CR, LF, BS and BEL act, other bytes
  // are shown; the cursor advances, wraps, and the screen scrolls up below row 25.
  void Write(std::string_view text);
  // Write followed by CR LF.
  void WriteLine(std::string_view text);

  virtual void Beep() = 0;
  // True when a key is waiting; never blocks. Also brings the display up to date.
  virtual bool KeyWaiting() = 0;
  // Waits for a key and returns it.
  virtual Key ReadKeyRaw() = 0;
  // Whether a Shift key was down with the key last read.
  virtual bool ShiftDown() const = 0;
  // Drops every key already waiting; with `keep_pasted` the keys of a paste stay (a text field
  // takes them as typed text).
  virtual void DiscardKeys(bool keep_pasted = false) = 0;
  // Waits up to `ms` milliseconds for a key; true when one is waiting. Shows the screen first.
  virtual bool WaitForKey(int ms) = 0;
  // Brings the display up to date with the cells (a terminal backend sends the changes).
  virtual void Present() {}
  // Hands the terminal to an outside program (normal mode, main screen) and takes it back
  // afterwards; TakeBack repaints the whole screen from the cells.
  virtual void HandOver() {}
  virtual void TakeBack() {}
  // False when no terminal is attached (cron, a pipe): dialogs then must not wait.
  virtual bool Interactive() const { return true; }
  // Without a terminal, a dialog's message for the user (code page 866 text, one line); the
  // terminal backend writes it to standard error. Unused while there is a screen.
  virtual void Notice(std::string_view /*line*/) {}
  // Without a terminal, which finished teletype lines (UTF-8, without their line end) are
  // printed: those `keep` answers true for; all of them when it is empty, as at the start. With
  // a filter set the exit screen is not printed either. Unused while there is a screen.
  virtual void FilterTeletype(std::function<bool(std::string_view)> /*keep*/) {}

 protected:
  // Teletype hook: a backend without a terminal prints the text of finished lines.
  virtual void OnTeletype(std::string_view /*text*/) {}
  // Called when ClearScreen has blanked the cells.
  virtual void OnClear() {}

 private:
  void ScrollUp();

  std::array<Cell, kRows * kCols> cells_{};
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::kUnderline;
  std::uint8_t text_attr_ = 7;
};

}  // namespace postrix
