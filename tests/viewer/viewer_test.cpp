/*
 * Tests the log viewer by queueing keys first, running it until they are used up, and then
 * comparing the screen it left with expected text and colour attributes. The console keeps a
 * snapshot of the screen for each key read, so a test can look at the moment the closing Esc was
 * read or step back to an earlier key. Most cases run through the fixture's View; the cursor test
 * builds its own program around a console that also records cursor positions. The percent rounding
 * is checked directly, without a screen.
 */
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/textui/dialog_fixture.h"
#include "tests/textui/key_script.h"
#include "textui/help.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::DialogProgram;
using testkit::Press;

// A log of `count` lines "line 1", "line 2", ...
LineBuffer Log(int count) {
  LineBuffer lines;
  for (int k = 1; k <= count; ++k) lines.Append("line " + std::to_string(k));
  return lines;
}

struct ViewerTest : ::testing::Test {
  DialogProgram t;

  // Views `lines` with the keys, then Esc; answers the screen as the last key found it.
  void View(const LineBuffer& lines, const std::vector<int>& keys) {
    // Keys a test has already pressed stay queued ahead of `keys`, which is how the search tests
    // run a whole dialog and then pass an empty list here.
    KeyBar(t.p, "POSTRIX: Main menu");
    for (int k : keys) Press(t.console, k);
    Press(t.console, kKeyEsc);
    ViewVC(t.p, "nmail\\email.log", lines);
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's own checks
    // still run afterwards.
    ASSERT_EQ(t.console.KeysLeft(), 0u);
    // The last snapshot belongs to the closing Esc. Putting it back on the console lets Status and
    // TextRow read the viewer's screen rather than whatever stands there after it returned.
    testkit::Show(t.console, t.console.at_key.back());
  }
  std::string Status() const { return t.console.Text(1, 63, 79); }
  std::string TextRow(int row) const {
    std::string text = t.console.RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty;
    // the empty log case relies on this.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

struct PositionCase {
  const char* why;
  int lines;
  std::vector<int> keys;
  // Compared as the full 17 columns, so the blanks between the count and the percent figure
  // matter.
  const char* status;  // row 1 from column 63
  int top;             // the line shown on row 2
};

std::vector<int> Repeat(int key, int times) {
  // The parentheses matter: with braces this would be a list of the two numbers `times` and `key`.
  return std::vector<int>(times, key);
}

std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ViewerTest, PositionFigureFollowsItsThreeRoundingPaths) {
  const PositionCase cases[] = {
      {"a log that fits the window is at 100 % and does not move",
       10,
       {kKeyDown, kKeyPgDn, kKeyEnd, kKeyCtrlEnd},
       "10 Lines     100%",
       1},
      {"a long log opens at 0 %", 1000, {}, "1000 Lines     0%", 1},
      {"End shows 100 %", 1000, {kKeyEnd}, "1000 Lines   100%", 978},
      {"Home shows 0 % again", 1000, {kKeyEnd, kKeyHome}, "1000 Lines     0%", 1},
      {"the first Down in 200 lines: line 24 of 200 is 12 %",
       200,
       {kKeyDown},
       "200 Lines     12%",
       2},
      {"Up to a window from line 30 of 300: 10 or less shows 0 %", 300,
       Then(Repeat(kKeyDown, 30), {kKeyUp}), "300 Lines      0%", 30},
      {"PgUp to the same window: below 10 only shows 0 %", 300,
       Then(Repeat(kKeyDown, 51), {kKeyPgUp}), "300 Lines     10%", 30},
      {"Down above 90 % shows 100 %", 100, Repeat(kKeyDown, 69), "100 Lines    100%", 70},
      {"PgDn stops at the last page", 30, {kKeyPgDn, kKeyPgDn}, "30 Lines     100%", 8},
      {"PgUp stops at the first page",
       100,
       {kKeyPgDn, kKeyDown, kKeyPgUp, kKeyPgUp},
       "100 Lines      0%",
       1},
      {"an empty log shows no count", 0, {}, " Lines       100%", 1},
      {"a key without a meaning changes nothing", 200, {kKeyDown, kKeyF2}, "200 Lines     12%", 2},
  };
  for (const PositionCase& c : cases) {
    t.console.at_key.clear();
    View(Log(c.lines), c.keys);
    EXPECT_EQ(Status(), c.status) << c.why;
    std::string first = c.top <= c.lines ? "line " + std::to_string(c.top) : "";
    EXPECT_EQ(TextRow(2), first) << c.why << "\n" << t.console.Dump();
  }
}

// Percent figures halfway between two whole numbers go to the even one.
TEST(PercentRounded, HalvesGoToTheEvenNumber) {
  // 1/8 is 12.5 and goes down to 12, while 3/8 is 37.5 and goes up to 38; rounding halves upward
  // would fail on 1/8 and 5/8.
  const struct {
    int part, whole, pct;
  } cases[] = {{24, 200, 12}, {1, 8, 12}, {3, 8, 38},    {5, 8, 62}, {7, 8, 88},
               {2, 3, 67},    {1, 3, 33}, {23, 23, 100}, {0, 5, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(PercentRounded(c.part, c.whole), c.pct) << c.part << "/" << c.whole;
  }
}

TEST_F(ViewerTest, ScreenLayout) {
  LineBuffer lines = Log(3);
  // The bytes 255 switch the highlight on and off and take no column: "plain " fills columns 1 to
  // 6, "yellow" starts at 7 and the second "plain" at 14.
  lines.SetLine(2, "plain \xFFyellow\xFF plain");
  View(lines, {});
  EXPECT_EQ(t.console.RowText(1).substr(0, 20), "View: email.log     ");
  std::string bar;
  // RowAttrs gives two hex digits a column, so the title bar has attribute 30 across all 80.
  for (int c = 1; c <= 80; ++c) bar += "30";
  EXPECT_EQ(t.console.RowAttrs(1), bar);
  EXPECT_EQ(TextRow(3), "plain yellow plain");
  EXPECT_EQ(t.console.At(3, 1).attr, 0x1B);
  EXPECT_EQ(t.console.At(3, 7).attr, 0x1E);
  EXPECT_EQ(t.console.At(3, 14).attr, 0x1B);
  EXPECT_EQ(t.console.At(5, 1).attr, 0x1B) << "the blank lines past the text are printed too";
  EXPECT_EQ(t.console.Text(25, 1, 5), "1Help") << "the key bar stays";
  EXPECT_FALSE(t.console.CursorVisible());
}

struct SearchCase {
  const char* why;
  int lines;
  std::vector<int> keys_before;  // keys before F7
  int match_line;                // the only line holding "needle"
  std::string prefix;            // the text before "needle" on that line
  int top;                       // expected window after the search
  int row, col;                  // where the highlight starts
};

TEST_F(ViewerTest, SearchPutsTheMatchOnScreenHighlighted) {
  const SearchCase cases[] = {
      {"a match below the window", 300, {}, 100, "x ", 100, 2, 3},
      {"a match on the window's first line is found after wrapping around",
       300,
       {},
       1,
       "",
       1,
       2,
       1},
      {"a match in the last lines shows the last page with the match on its row",
       300,
       {},
       299,
       "ab",
       278,
       23,
       3},
      {"letters are compared in upper case, Cyrillic too", 50, {}, 40, "", 28, 14, 1},
      {"bytes 255 before the match take no room", 300, {}, 120, "\xFFq\xFF ", 120, 2, 3},
  };
  for (const SearchCase& c : cases) {
    t.console.at_key.clear();
    // The search text outlives a viewing, so it is emptied to keep one case from affecting the
    // next.
    t.p.SearchText.clear();
    LineBuffer lines = Log(c.lines);
    std::string needle = c.match_line == 40 ? "NEEDLE\x8F" : "needle";
    lines.SetLine(c.match_line, c.prefix + (c.match_line == 40 ? "needle\xAF" : "needle"));
    for (int k : c.keys_before) Press(t.console, k);
    Press(t.console, kKeyF7);
    t.console.PushChars(needle);
    Press(t.console, kKeyEnter);
    View(lines, {});
    std::string shown = lines.Line(c.top);
    // Dropping the bytes 255 shortens the stored line, from 80 to 78 characters in the last case,
    // so Fit pads it again before the comparison with a full row.
    std::erase(shown, '\xFF');
    EXPECT_EQ(t.console.RowText(2), LineBuffer::Fit(shown)) << c.why;
    int len = static_cast<int>(needle.size());
    for (int col = c.col; col < c.col + len; ++col) {
      EXPECT_EQ(t.console.At(c.row, col).attr, 0x30) << c.why << " column " << col;
    }
    // The column after the match must differ, which catches a highlight that runs too far.
    EXPECT_NE(t.console.At(c.row, c.col + len).attr, 0x30) << c.why;
  }
}

TEST_F(ViewerTest, MissingTextSaysSoAndLeavesTheWindow) {
  Press(t.console, kKeyF7);
  t.console.PushChars("absent");
  Press(t.console, kKeyEnter);
  Press(t.console, kKeyEnter);  // closes "Could not find the string"
  View(Log(100), {});
  // The last snapshot is from Esc; the one before it is from the second Enter, read while the
  // message box was still up.
  const auto& box = t.console.at_key[t.console.at_key.size() - 2];
  VirtualConsole shown;
  testkit::Show(shown, box);
  EXPECT_EQ(shown.Text(12, 28, 52), "Could not find the string");
  EXPECT_EQ(TextRow(2), "line 1");
  EXPECT_EQ(Status(), "100 Lines      0%");
  EXPECT_EQ(t.console.Text(12, 1, 25), "line 11" + std::string(18, ' '))
      << "the screen under the box is back";
}

// Remembers where the cursor stood at every key read.
class CursorConsole : public VirtualConsole {
 public:
  Key ReadKeyRaw() override {
    // Recorded before the key is taken, so the entry shows where the program left the cursor while
    // waiting.
    cursor_at_key.emplace_back(CursorRow(), CursorCol());
    return VirtualConsole::ReadKeyRaw();
  }
  std::vector<std::pair<int, int>> cursor_at_key;
};

TEST(Viewer, NextSearchPromptStartsInColumnOne) {
  testkit::TempDir dir;
  CursorConsole con;
  FileSystem fs{dir.path()};
  testkit::RecordingRunner runner{fs};
  FakeClock clock;
  Environment env{{}};
  Program p{con, fs, runner, clock, env};
  Press(con, kKeyF7);
  con.PushChars("line 5");
  Press(con, kKeyEnter);
  Press(con, kKeyF7);
  Press(con, kKeyEsc);  // closes the second prompt
  Press(con, kKeyEsc);
  ViewVC(p, "email.log", Log(100));
  // Eleven reads: F7 is entry 0, the six characters 1 to 6, Enter 7, F7 8, and the two Esc 9 and
  // 10. The field starts at screen column 9, so six typed characters put the cursor at 15.
  ASSERT_EQ(con.cursor_at_key.size(), 11u);
  EXPECT_EQ(con.cursor_at_key[7], std::make_pair(9, 15)) << "after typing, the cursor follows";
  EXPECT_EQ(con.cursor_at_key[9], std::make_pair(9, 9)) << "the second prompt opens in column 1";
  EXPECT_EQ(p.SearchText, "line 5");
  EXPECT_EQ(con.Text(2, 1, 7), "line 50") << "the search begins at the window's bottom line";
}

}  // namespace
}  // namespace postrix
