#include "textui/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/virtual_console.h"

namespace postrix {
namespace {

// Every cell gets its own character and attribute, so a misplaced cell shows.
void FillPattern(Console& con, int salt = 0) {
  for (int i = 0; i < Console::kRows * Console::kCols; ++i) {
    con.Cells()[i] = Cell{static_cast<std::uint8_t>(33 + (i + salt) % 90),
                          static_cast<std::uint8_t>((i * 7 + salt) % 256)};
  }
}

void Fill(Console& con, char ch, std::uint8_t attr) {
  con.Cells().fill(Cell{std::uint8_t(ch), attr});
}

TEST(SaveRestoreRegion, WholeScreenRoundTripsByteForByte) {
  VirtualConsole con;
  FillPattern(con);
  const auto before = con.Cells();
  std::string buffer(4004, '\0');
  SaveRegion(con, 1, 1, 25, 80, buffer);
  ASSERT_EQ(buffer.size(), 4004u);
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x50\x19\x00\x00", 4));
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[4]), before[0].ch);
  EXPECT_EQ(static_cast<std::uint8_t>(buffer[5]), before[0].attr);

  FillPattern(con, 3);
  RestoreRegion(con, 1, 1, buffer);
  EXPECT_EQ(con.Cells(), before);

  FillPattern(con, 5);
  RestoreRegion(con, 0, 0, buffer);  // row 0: where it came from
  EXPECT_EQ(con.Cells(), before);
}

TEST(SaveRestoreRegion, WritesOnlyTheRegionsBytesAndRestoresInPlaceOrElsewhere) {
  VirtualConsole con;
  FillPattern(con);
  const auto before = con.Cells();
  std::string buffer(200, '#');
  SaveRegion(con, 3, 7, 7, 16, buffer);  // 10 x 5
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x0A\x05\x02\x06", 4));
  EXPECT_EQ(buffer.substr(104), std::string(96, '#'));  // past 4 + 2 * 50: untouched

  Fill(con, '.', 0x07);
  RestoreRegion(con, 0, 0, buffer);
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool inside = r >= 3 && r <= 7 && c >= 7 && c <= 16;
      Cell want = inside ? before[(r - 1) * 80 + c - 1] : Cell{'.', 0x07};
      ASSERT_EQ(con.At(r, c), want) << "row " << r << " col " << c;
    }
  }

  Fill(con, '.', 0x07);
  RestoreRegion(con, 12, 50, buffer);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 10; ++x) {
      ASSERT_EQ(con.At(12 + y, 50 + x), before[(2 + y) * 80 + 6 + x]) << y << "," << x;
    }
  }
  EXPECT_EQ(con.At(11, 50), (Cell{'.', 0x07}));
  EXPECT_EQ(con.At(12, 60), (Cell{'.', 0x07}));
}

TEST(SaveRestoreRegion, ShortBufferGrowsAndOffScreenCellsAreDropped) {
  VirtualConsole con;
  FillPattern(con);
  std::string buffer;  // too short: grown rather than overrun
  SaveRegion(con, 20, 70, 25, 80, buffer);
  EXPECT_EQ(buffer.size(), 4u + 2 * 11 * 6);
  // Restored so that it would run past row 25 and column 80: only the visible part lands.
  Fill(con, '.', 0x07);
  RestoreRegion(con, 23, 75, buffer);
  EXPECT_EQ(con.At(23, 75),
            (Cell{static_cast<std::uint8_t>(buffer[4]), static_cast<std::uint8_t>(buffer[5])}));
  EXPECT_EQ(con.At(22, 80), (Cell{'.', 0x07}));
  // A rectangle reaching off the screen is cut to it.
  SaveRegion(con, 24, 79, 30, 90, buffer);
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x02\x02\x17\x4E", 4));
}

TEST(SaveRestoreRegion, TruncatedBufferRestoresTheWholeCellsItHoldsOnScreenOnly) {
  VirtualConsole con;
  FillPattern(con);
  const auto before = con.Cells();
  std::string buffer;
  SaveRegion(con, 1, 1, 3, 4, buffer);  // 4 x 3
  // Cut in the middle of the sixth cell: five whole cells, the first row and one of the second.
  buffer.resize(4 + 2 * 5 + 1);
  Fill(con, '.', 0x07);
  RestoreRegion(con, 1, -1, buffer);  // two columns left of the screen
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 5; ++c) {
      // Column c shows saved column c + 2; of the second row only its first cell is held,
      // and that one is off the screen.
      const bool shown = r == 1 && c <= 2;
      const Cell want = shown ? before[(r - 1) * 80 + (c + 1)] : Cell{'.', 0x07};
      ASSERT_EQ(con.At(r, c), want) << "row " << r << " col " << c;
    }
  }
  Fill(con, '.', 0x07);
  RestoreRegion(con, 25, 78, buffer);  // the second row would be below the screen
  for (int x = 0; x < 3; ++x) EXPECT_EQ(con.At(25, 78 + x), before[x]) << x;
  EXPECT_EQ(con.At(24, 78), (Cell{'.', 0x07}));
}

// The legend used by the box pictures: '.' the untouched 0x07, 'a' the box, 's' shadow 0x08.
const char* kBoxLegend = "07.30a08s70S";

struct BoxCase {
  const char* name;
  int attr_word, style;
  const char* text;  // rows 1..7, columns 1..13 around a box at (2, 3)-(5, 10)
  const char* attrs;
};

TEST(DrawBox, StylesFramesAndShadowPictures) {
  const BoxCase cases[] = {
      {"blank frame, filled, shadow", 0x30, 10,
       "xxxxxxxxxxxxx\n"
       "xx        xxx\n"
       "xx        xxx\n"
       "xx        xxx\n"
       "xx        xxx\n"
       "xxxxxxxxxxxxx\n"
       "xxxxxxxxxxxxx",
       ".............\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaass.\n"
       "..aaaaaaaass.\n"
       "..aaaaaaaass.\n"
       "....ssssssss.\n"
       "............."},
      {"double frame, filled, shadow in the high byte's colour", 0x7030, 12,
       "xxxxxxxxxxxxx\n"
       "xx\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBBxxx\n"
       "xx\xBA      \xBAxxx\n"
       "xx\xBA      \xBAxxx\n"
       "xx\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBCxxx\n"
       "xxxxxxxxxxxxx\n"
       "xxxxxxxxxxxxx",
       ".............\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaaSS.\n"
       "..aaaaaaaaSS.\n"
       "..aaaaaaaaSS.\n"
       "....SSSSSSSS.\n"
       "............."},
      {"double frame only: interior and surroundings untouched", 0x30, 22,
       "xxxxxxxxxxxxx\n"
       "xx\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBBxxx\n"
       "xx\xBAxxxxxx\xBAxxx\n"
       "xx\xBAxxxxxx\xBAxxx\n"
       "xx\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBCxxx\n"
       "xxxxxxxxxxxxx\n"
       "xxxxxxxxxxxxx",
       ".............\n"
       "..aaaaaaaa...\n"
       "..a......a...\n"
       "..a......a...\n"
       "..aaaaaaaa...\n"
       ".............\n"
       "............."},
      {"single frame, filled, no shadow", 0x30, 1,
       "xxxxxxxxxxxxx\n"
       "xx\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBFxxx\n"
       "xx\xB3      \xB3xxx\n"
       "xx\xB3      \xB3xxx\n"
       "xx\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9xxx\n"
       "xxxxxxxxxxxxx\n"
       "xxxxxxxxxxxxx",
       ".............\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       ".............\n"
       "............."},
      {"block frame", 0x30, 3,
       "xxxxxxxxxxxxx\n"
       "xx\xDB\xDF\xDF\xDF\xDF\xDF\xDF\xDBxxx\n"
       "xx\xDB      \xDBxxx\n"
       "xx\xDB      \xDBxxx\n"
       "xx\xDB\xDC\xDC\xDC\xDC\xDC\xDC\xDBxxx\n"
       "xxxxxxxxxxxxx\n"
       "xxxxxxxxxxxxx",
       ".............\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       "..aaaaaaaa...\n"
       ".............\n"
       "............."},
  };
  for (const BoxCase& c : cases) {
    VirtualConsole con;
    Fill(con, 'x', 0x07);
    DrawBox(con, 2, 3, 5, 10, c.attr_word, c.style);
    EXPECT_EQ(con.Picture(1, 1, 7, 13), c.text) << c.name;
    EXPECT_EQ(con.AttrPicture(1, 1, 7, 13, kBoxLegend), c.attrs) << c.name;
  }
}

TEST(DrawBox, ShadowNarrowsAtTheRightEdgeAndVanishesAtTheBottom) {
  struct Case {
    int bottom, right;
    int right_shadow;  // shadow columns right of the box
    bool bottom_shadow;
  };
  const Case cases[] = {
      {18, 40, 2, true},                      // the ordinary window
      {18, 78, 2, true},  {18, 79, 1, true},  // one column left before the edge
      {18, 80, 0, true},                      // at the edge: no right shadow
      {25, 40, 2, false},                     // on the last row: no bottom shadow
      {25, 80, 0, false},
  };
  for (const Case& c : cases) {
    VirtualConsole con;
    Fill(con, 'x', 0x07);
    const int top = 3, left = 7;
    DrawBox(con, top, left, c.bottom, c.right, 48, 10);
    SCOPED_TRACE("bottom " + std::to_string(c.bottom) + " right " + std::to_string(c.right));
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        bool box = r >= top && r <= c.bottom && col >= left && col <= c.right;
        bool side = r > top && r <= c.bottom && col > c.right && col <= c.right + c.right_shadow;
        bool below = c.bottom_shadow && r == c.bottom + 1 && col >= left + 2 &&
                     col <= c.right + c.right_shadow;
        Cell want = box ? Cell{' ', 48} : (side || below) ? Cell{'x', 8} : Cell{'x', 7};
        ASSERT_EQ(con.At(r, col), want) << "row " << r << " col " << col;
      }
    }
  }
}

TEST(PaintRegion, OptionsReplaceWholeAttributeOrOneHalf) {
  struct Case {
    int attr_word;
    std::uint8_t want;
  };
  const Case cases[] = {
      {0x0048, 0x48},  // whole attribute
      {0x0148, 0x4E},  // background bits only
      {0x0248, 0x18},  // foreground bits only
      {0x0748, 0x18},  // any higher option: foreground too
  };
  for (const Case& c : cases) {
    VirtualConsole con;
    Fill(con, 'q', 0x1E);
    PaintRegion(con, 4, 5, 6, 9, c.attr_word);
    EXPECT_EQ(con.At(4, 5), (Cell{'q', c.want})) << std::hex << c.attr_word;
    EXPECT_EQ(con.At(6, 9), (Cell{'q', c.want})) << std::hex << c.attr_word;
    EXPECT_EQ(con.At(4, 4).attr, 0x1E);
    EXPECT_EQ(con.At(7, 9).attr, 0x1E);
    EXPECT_EQ(con.At(6, 10).attr, 0x1E);
  }
}

TEST(PrintAttr, WritesAtTheCursorWrapsAndKeepsTheCursor) {
  VirtualConsole con;
  Fill(con, '.', 0x07);
  con.SetCursor(3, 78);
  PrintAttr(con, "abcde", 0x1E);
  EXPECT_EQ(con.Text(3, 77, 80), ".abc");
  EXPECT_EQ(con.Text(4, 1, 3), "de.");
  EXPECT_EQ(con.At(4, 2).attr, 0x1E);
  EXPECT_EQ(con.CursorRow(), 3);
  EXPECT_EQ(con.CursorCol(), 78);

  PrintAttr(con, "", 0x70);
  EXPECT_EQ(con.At(3, 78), (Cell{'a', 0x1E}));

  // At the end of the screen the text stops instead of running past the last cell.
  con.SetCursor(25, 79);
  PrintAttr(con, "xyz", 0x30);
  EXPECT_EQ(con.Text(25, 78, 80), ".xy");
}

TEST(PrintHighlighted, Byte255SwitchesColours) {
  struct Case {
    std::string text;
    std::string shown;
    std::string attrs;  // 'n' normal, 'h' highlight, '.' untouched
  };
  const Case cases[] = {
      {"A\xFF"
       "BC\xFF"
       "D",
       "ABCD..", "nhhn.."},
      {"A\xFF", "A.....", "n....."},  // a final 255 ends the text
      {"A\xFF\xFF"
       "B",
       "A\xFF"
       "B...",
       "nhh..."},  // 255 right after 255 is shown
      {"", "......", "......"},
  };
  for (const Case& c : cases) {
    VirtualConsole con;
    Fill(con, '.', 0x07);
    con.SetCursor(5, 10);
    PrintHighlighted(con, c.text, 27, 30);
    EXPECT_EQ(con.Text(5, 10, 15), c.shown);
    EXPECT_EQ(con.AttrPicture(5, 10, 5, 15, "1Bn1Eh07."), c.attrs);
    EXPECT_EQ(con.CursorCol(), 10);
  }
  VirtualConsole con;
  Fill(con, '.', 0x07);
  con.SetCursor(25, 80);
  PrintHighlighted(con, "\xFFxy", 27, 30);  // stops at the last cell
  EXPECT_EQ(con.At(25, 80), (Cell{'x', 30}));
}

// Rows 2..5, columns 2..5 of the pattern below, after a scroll.
std::string ScrollPicture(int mode_word) {
  VirtualConsole con;
  Fill(con, '.', 0x07);
  const char* rows[] = {"abcd", "efgh", "ijkl", "mnop"};
  for (int r = 0; r < 4; ++r) PutText(con, 2 + r, 2, rows[r], 0x1E);
  ScrollRegion(con, 2, 2, 5, 5, 0x30, mode_word);
  // Blanks from the scroll carry the fill attribute: show them as '_'.
  std::string out = con.Picture(1, 1, 6, 6);
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 6; ++c) {
      if (con.At(r, c).attr == 0x30) out[(r - 1) * 7 + (c - 1)] = '_';
    }
  }
  return out;
}

TEST(ScrollRegion, MovesUpDownLeftRightAndClears) {
  struct Case {
    int mode_word;
    const char* want;
  };
  const Case cases[] = {
      {0x601, "......\n.efgh.\n.ijkl.\n.mnop.\n.____.\n......"},
      {0x602, "......\n.ijkl.\n.mnop.\n.____.\n.____.\n......"},
      {0x701, "......\n.____.\n.abcd.\n.efgh.\n.ijkl.\n......"},
      {0x501, "......\n.bcd_.\n.fgh_.\n.jkl_.\n.nop_.\n......"},
      {0x402, "......\n.__ab.\n.__ef.\n.__ij.\n.__mn.\n......"},
      {0x604, "......\n.____.\n.____.\n.____.\n.____.\n......"},  // the full height
      {0x700, "......\n.____.\n.____.\n.____.\n.____.\n......"},  // distance 0
      {0x609, "......\n.____.\n.____.\n.____.\n.____.\n......"},  // more than the height
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrollPicture(c.mode_word), c.want) << std::hex << c.mode_word;
}

TEST(ScrollRegion, ClearsAWindowOfTheWholeHeight) {
  VirtualConsole con;
  Fill(con, 'x', 0x07);
  ScrollRegion(con, 2, 1, 24, 80, 0x10, 1815);  // 7 * 256 + 23
  EXPECT_EQ(con.At(1, 1), (Cell{'x', 7}));
  EXPECT_EQ(con.At(2, 1), (Cell{' ', 0x10}));
  EXPECT_EQ(con.At(24, 80), (Cell{' ', 0x10}));
  EXPECT_EQ(con.At(25, 80), (Cell{'x', 7}));
}

TEST(PutText, WritesAtAPlaceWithoutMovingTheCursor) {
  VirtualConsole con;
  Fill(con, '.', 0x07);
  con.SetCursor(1, 1);
  PutText(con, 10, 79, "abc", 0x4F);
  EXPECT_EQ(con.Text(10, 79, 80), "ab");
  EXPECT_EQ(con.At(11, 1), (Cell{'c', 0x4F}));
  EXPECT_EQ(con.CursorRow(), 1);
  PutText(con, 25, 80, "zz", 0x4F);  // the second byte would be past the screen
  EXPECT_EQ(con.At(25, 80).ch, 'z');
}

}  // namespace
}  // namespace postrix
