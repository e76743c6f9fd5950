#include "platform/terminal_render.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace postrix {
namespace {

// A screen of grey blanks, as the console starts, with a hidden cursor.
class RenderTest : public ::testing::Test {
 protected:
  RenderTest() { cells.fill(Cell{' ', 7}); }

  Cell& At(int row, int col) { return cells[(row - 1) * Console::kCols + (col - 1)]; }
  std::string Render() { return RenderFrame(shown, frame, options); }
  // Paints the first frame and forgets its bytes.
  void Settle() { Render(); }

  ScreenCells cells;
  ScreenFrame frame{&cells, 1, 1, false, CursorShape::kUnderline};
  ShownScreen shown;
  RenderOptions options;
};

TEST_F(RenderTest, FirstFramePaintsEveryCellWithOneSgr) {
  std::string out = Render();
  EXPECT_EQ(out.find("\x1b[?25l"), 0u);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' ') - 1, 2000);  // one is in "ESC [ 3 SP q"
  // One SGR for the whole screen, and every row starts by an absolute move.
  std::size_t sgr = 0, moves = 0;
  for (std::size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;? ", i + 2);
    if (out[end] == 'm') ++sgr;
    if (out[end] == 'H') ++moves;
  }
  EXPECT_EQ(sgr, 1u);
  EXPECT_EQ(moves, 25u);
}

TEST_F(RenderTest, UnchangedScreenSendsNothing) {
  Settle();
  EXPECT_EQ(Render(), "");
  frame.cursor_visible = true;
  frame.cursor_row = 3;
  frame.cursor_col = 5;
  Render();
  EXPECT_EQ(Render(), "");
}

TEST_F(RenderTest, ChangedCellsSendShortSequences) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::pair<int, int>, Cell>> changes;
    std::string bytes;
  } cases[] = {
      {"one cell", {{{10, 20}, {'X', 7}}}, "\x1b[10;20HX"},
      {"one cell in new colours", {{{10, 20}, {'X', 0x1E}}}, "\x1b[10;20H\x1b[93;44mX"},
      {"top-left cell, Cyrillic", {{{1, 1}, {0x80, 7}}}, "\x1b[H\xd0\x90"},
      {"column 1", {{{7, 1}, {0xC9, 7}}}, "\x1b[7H\xe2\x95\x94"},
      {"gap of one unchanged cell is rewritten",
       {{{5, 10}, {'X', 7}}, {{5, 12}, {'Y', 7}}},
       "\x1b[5;10HX Y"},
      {"long gap moves right", {{{5, 10}, {'X', 7}}, {{5, 40}, {'Y', 7}}}, "\x1b[5;10HX\x1b[29CY"},
      {"gap in another colour moves right",
       {{{5, 10}, {'X', 0x70}}, {{5, 12}, {'Y', 0x70}}},
       "\x1b[5;10H\x1b[30;47mX\x1b[CY"},
      {"next row, column 1", {{{5, 3}, {'X', 7}}, {{6, 1}, {'Y', 7}}}, "\x1b[5;3HX\r\nY"},
      {"back to column 1",
       {{{5, 30}, {'X', 7}}, {{6, 1}, {'Y', 7}}, {{6, 30}, {'Z', 7}}},
       "\x1b[5;30HX\r\nY\x1b[28CZ"},
      {"after column 80 the cursor position is not trusted",
       {{{5, 80}, {'X', 7}}, {{6, 1}, {'Y', 7}}},
       "\x1b[5;80HX\x1b[6HY"},
      {"after a control-code glyph (width differs between terminals) neither",
       {{{2, 1}, {0x01, 7}}, {{2, 2}, {'X', 7}}},
       "\x1b[2H\xe2\x98\xba\x1b[2;2HX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cells.fill(Cell{' ', 7});
    shown = ShownScreen{};
    Settle();
    for (const auto& [pos, cell] : c.changes) At(pos.first, pos.second) = cell;
    EXPECT_EQ(Render(), c.bytes);
  }
}

TEST_F(RenderTest, CursorIsPlacedAndShownLast) {
  Settle();
  At(2, 2) = {'A', 7};
  frame.cursor_visible = true;
  frame.cursor_row = 3;
  frame.cursor_col = 5;
  EXPECT_EQ(Render(), "\x1b[2;2HA\x1b[3;5H\x1b[?25h");
  frame.cursor_col = 6;
  EXPECT_EQ(Render(), " ");  // writing the unchanged blank under it is the shortest move
  frame.cursor_visible = false;
  EXPECT_EQ(Render(), "\x1b[?25l");
}

TEST_F(RenderTest, CursorShapeOnlyWhenItChangesAndTheTerminalTakesIt) {
  frame.cursor_shape = CursorShape::kBlock;
  EXPECT_NE(Render().find("\x1b[1 q"), std::string::npos);
  EXPECT_EQ(Render(), "");
  frame.cursor_shape = CursorShape::kUnderline;
  EXPECT_EQ(Render(), "\x1b[3 q");

  ShownScreen linux_shown;
  RenderOptions linux_console{false};
  EXPECT_EQ(RenderFrame(linux_shown, frame, linux_console).find(" q"), std::string::npos);
}

TEST(Sgr, PcColoursMapToAnsi) {
  struct Row {
    int from, to;
    std::string sgr;
  } rows[] = {
      {-1, 0x07, "\x1b[0;37;40m"},  // unknown state: reset first
      {0x07, 0x0E, "\x1b[93m"},     // yellow (bright brown): foreground only
      {0x07, 0x17, "\x1b[44m"},     // blue background only
      {0x07, 0x4F, "\x1b[97;41m"},  // bright white on red
      {0x07, 0x30, "\x1b[30;46m"},  // black on cyan
      {0x07, 0x38, "\x1b[90;46m"},  // dark grey on cyan
      {0x07, 0x1B, "\x1b[96;44m"},  // light cyan on blue
      {0x07, 0x06, "\x1b[33m"},     // brown
      {0x07, 0x05, "\x1b[35m"},     // magenta
      {0x07, 0x97, "\x1b[104m"},    // blink bit: bright background
      {0x97, 0x17, "\x1b[44m"},    {0x1E, 0x1E, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(SgrFor(r.from, r.to), r.sgr) << r.from << " -> " << r.to;
}

TEST(RowsAsText, ExitScreenKeepsItsColoursAndDropsInvisibleBlanks) {
  ScreenCells cells;
  cells.fill(Cell{' ', 7});
  auto put = [&](int row, int col, std::string_view text, std::uint8_t attr) {
    for (char c : text)
      cells[(row - 1) * 80 + (col++ - 1)] = Cell{static_cast<std::uint8_t>(c), attr};
  };
  put(1, 7, "POSTRIX", 0x0E);
  put(2, 1, "Contact", 0x07);
  put(3, 1, "  ", 0x10);  // blanks on blue are visible
  EXPECT_EQ(RowsAsText(cells, 1, 3),
            "\x1b[39;49m      \x1b[93;49mPOSTRIX\x1b[0m\r\n"
            "\x1b[39;49mContact\x1b[0m\r\n"
            "\x1b[30;44m  \x1b[0m\r\n");
  EXPECT_EQ(RowsAsText(cells, 1, 0), "");
}

}  // namespace
}  // namespace postrix
