#include "textui/list_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testkit/test_program.h"
#include "tests/textui/key_script.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::Press;
using testkit::Readable;
using testkit::TestProgram;

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> items;
  for (int k = 1; k <= n; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "Item %02d", k);
    items.emplace_back(text);
  }
  return items;
}

// A menu on a background of dots with short banner lines, so that the window is narrow:
// w = 2 + 12 (the contact line) unless an item is longer.
struct Menu : TestProgram {
  Menu() {
    console.Cells().fill(Cell{'.', 0x10});
    p.Banner = "BANNER";
    p.ContactLine = "contact line";
  }
  int Run(const std::vector<std::string>& items, int rows, int& index) {
    return ListMenu(p, " Menu ", items, kTop, kLeft, rows, index);
  }
  // Runs the scripted keys; the script runs dry while the menu waits for the next key, so the
  // screen shows the list as the keys left it.
  void Open(const std::vector<std::string>& items, int rows, int index) {
    EXPECT_THROW(Run(items, rows, index), ScriptExhausted);
  }
  // Item number on each list row and the row of the bar (1-based), read from the screen.
  std::string Page(int v) const {
    std::string out;
    for (int r = 1; r <= v; ++r) {
      int row = kTop + 4 + r;
      if (r > 1) out += ' ';
      out += console.Text(row, kLeft + 11, kLeft + 12);
      if (console.At(row, kLeft + 5).attr == 0x07) out += '*';
    }
    return out;
  }
  static constexpr int kTop = 2, kLeft = 3;
};

const std::string kFiveNames[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};

TEST(ListMenu, PictureWithoutScrollBar) {
  Menu m;
  m.Open({std::begin(kFiveNames), std::end(kFiveNames)}, 3, 0);
  // Window from column 3: panel to column 26, frame 6..23, shadow to column 28 and row 12.
  const std::string want =
      "                        ..\n"
      "   ╔════ Menu ══════╗   ..\n"
      "   ║     BANNER     ║   ..\n"
      "   ║  contact line  ║   ..\n"
      "   ╟────────────────╢   ..\n"
      "   ║  Alpha         ║   ..\n"
      "   ║  Beta          ║   ..\n"
      "   ║  Gamma         ║   ..\n"
      "   ╚════════════════╝   ..\n"
      "                        ..\n"
      "..........................";
  EXPECT_EQ(Readable(m.console.Picture(2, 3, 12, 28)), want);
  const std::string want_attrs =
      "cccccccccccccccccccccccc..\n"
      "ccccccccccccccccccccccccss\n"
      "cccccccccggggggcccccccccss\n"
      "ccccccggggggggggggccccccss\n"
      "ccccccccccccccccccccccccss\n"
      "cccccbbbbbbbbbbbbbbcccccss\n"
      "ccccccccccccccccccccccccss\n"
      "ccccccccccccccccccccccccss\n"
      "ccccccccccccccccccccccccss\n"
      "ccccccccccccccccccccccccss\n"
      "..ssssssssssssssssssssssss";
  EXPECT_EQ(m.console.AttrPicture(2, 3, 12, 28, "30c38g07b08s10."), want_attrs);
  EXPECT_EQ(m.console.RowText(13), std::string(80, '.'));
}

TEST(ListMenu, PictureWithScrollBarForNegativeRows) {
  Menu m;
  m.Open({std::begin(kFiveNames), std::end(kFiveNames)}, -4, 0);
  const std::string want =
      "   ╟────────────────╢   ..\n"
      "   ║  Alpha         ↑   ..\n"
      "   ║  Beta          ░   ..\n"
      "   ║  Gamma         ░   ..\n"
      "   ║  Delta         ↓   ..\n"
      "   ╚════════════════╝   ..\n"
      "                        ..\n"
      "..........................";
  EXPECT_EQ(Readable(m.console.Picture(6, 3, 13, 28)), want);
  EXPECT_EQ(m.console.AttrPicture(7, 23, 10, 23, "30c03a"), "a\nc\nc\na");
}

TEST(ListMenu, FewerItemsThanRowsShrinkTheWindow) {
  Menu m;
  m.Open({"One", "Two"}, 13, 0);
  EXPECT_EQ(Readable(m.console.Text(9, 6, 6)), "╚");       // frame bottom at top + v + 5
  EXPECT_EQ(m.console.RowText(12), std::string(80, '.'));  // the shadow row ends at 11
  EXPECT_EQ(m.console.Text(11, 3, 4), "..");
}

TEST(ListMenu, WidthFollowsTheWidestOfBannerContactLineAndItems) {
  Menu m;
  m.p.ContactLine = std::string(49, 'c');  // the program's own contact line is 49 long
  m.Open({"short", std::string(30, 'i')}, 13, 0);
  // w = 51: inner frame right side at left + w + 6, panel right at left + w + 9.
  EXPECT_EQ(Readable(m.console.Text(4, 3 + 57, 3 + 57)), "║");
  EXPECT_EQ(m.console.Text(4, 3 + 58, 3 + 60), "   ");
  EXPECT_EQ(m.console.At(4, 3 + 61).attr, 0x08);
  Menu wide;
  wide.Open({"short", std::string(60, 'i')}, 13, 0);  // w = 62
  EXPECT_EQ(Readable(wide.console.Text(4, 3 + 68, 3 + 68)), "║");

  // A contact line too long for the screen is cut to the room the window has (64 columns
  // from left 3): the panel and its shadow end at column 80.
  Menu longest;
  longest.p.ContactLine = std::string(64, 'c') + "CUT";
  longest.Open({"short"}, 13, 0);
  EXPECT_EQ(Readable(longest.console.Text(4, 3 + 72, 3 + 72)), "║");
  EXPECT_EQ(longest.console.At(4, 80).attr, 0x08);
  EXPECT_EQ(longest.console.Text(Menu::kTop + 3, 3 + 5, 3 + 70), " " + std::string(64, 'c') + " ");
}

struct MoveCase {
  const char* what;
  int index;  // on entry
  std::vector<int> keys;
  std::string page;  // item numbers on the five rows, "*" after the highlighted one
};

TEST(ListMenu, MovingPagingHomeAndEnd) {
  const int D = kKeyDown, U = kKeyUp;
  const MoveCase cases[] = {
      {"index 0 opens on item 1", 0, {}, "01* 02 03 04 05"},
      {"an index opens on the top row", 7, {}, "07* 08 09 10 11"},
      {"index n opens the last page, bar on the bottom row", 20, {}, "16 17 18 19 20*"},
      {"an index on the last page", 18, {}, "16 17 18* 19 20"},
      {"Down inside the page", 0, {D, D}, "01 02 03* 04 05"},
      {"Down past the bottom row scrolls", 0, {D, D, D, D, D, D}, "03 04 05 06 07*"},
      {"Down on the last item", 20, {D}, "16 17 18 19 20*"},
      {"Up past the top row scrolls", 7, {U, U}, "05* 06 07 08 09"},
      {"Up on item 1", 0, {U}, "01* 02 03 04 05"},
      {"PgDn moves by four", 0, {kKeyPgDn}, "05 06 07 08 09*"},
      {"PgDn on the page before the last", 13, {kKeyPgDn}, "16 17 18 19 20*"},
      {"PgDn on the last page", 18, {kKeyPgDn}, "16 17 18* 19 20"},
      {"PgUp moves by four", 7, {D, kKeyPgUp}, "03* 04 05 06 07"},
      {"PgUp stops at the first page", 3, {kKeyPgUp}, "01* 02 03 04 05"},
      {"PgUp on the first page", 0, {D, D, kKeyPgUp}, "01 02 03* 04 05"},
      {"Home", 12, {D, kKeyHome}, "01* 02 03 04 05"},
      {"Home on the first page leaves the bar", 0, {D, D, kKeyHome}, "01 02 03* 04 05"},
      {"Ctrl+Home", 12, {kKeyCtrlHome}, "01* 02 03 04 05"},
      {"End", 0, {kKeyEnd}, "16 17 18 19 20*"},
      {"End on the last page leaves the bar", 18, {kKeyEnd}, "16 17 18* 19 20"},
      {"Ctrl+End", 2, {D, kKeyCtrlEnd}, "16 17 18 19 20*"},
      {"other keys are ignored", 7, {kKeyLeft, kKeyF1, kKeyIns}, "07* 08 09 10 11"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Menu m;
    for (int key : c.keys) Press(m.console, key);
    m.Open(Numbered(20), 5, c.index);
    EXPECT_EQ(m.Page(5), c.page);
    EXPECT_EQ(m.console.beeps(), 0);
  }
}

TEST(ListMenu, AnIndexOutsideTheListOpensOnTheNearestEnd) {
  Menu past, before;
  past.Open(Numbered(20), 5, 25);
  EXPECT_EQ(past.Page(5), "16 17 18 19 20*");
  before.Open(Numbered(20), 5, -3);
  EXPECT_EQ(before.Page(5), "01* 02 03 04 05");
}

TEST(ListMenu, LettersAreIgnoredWithoutASound) {
  Menu m;
  m.console.PushChars("D");
  m.Open(Numbered(20), 5, 0);
  EXPECT_EQ(m.Page(5), "01* 02 03 04 05");
  EXPECT_EQ(m.console.beeps(), 0);
}

TEST(ListMenu, EnterEscAndF10ReturnTheHighlightedItemAndRestoreTheScreen) {
  for (int closing : {kKeyEnter, kKeyEsc, kKeyF10}) {
    SCOPED_TRACE(closing);
    Menu m;
    const auto before = m.console.Cells();
    Press(m.console, kKeyPgDn);
    Press(m.console, kKeyUp);
    Press(m.console, closing);
    int index = 0;
    EXPECT_EQ(m.Run(Numbered(20), 5, index), closing);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(m.console.Cells(), before);
  }
}

TEST(ListMenu, MainMenuCallWithItsThirteenTexts) {
  TestProgram t;
  for (int k = 1; k <= 13; ++k) t.p.MenuTexts[k] = "Menu item " + std::to_string(k);
  for (int k = 0; k < 3; ++k) Press(t.console, kKeyDown);
  Press(t.console, kKeyEnter);
  int selection = 0;
  auto items = std::span(t.p.MenuTexts).subspan(1);
  EXPECT_EQ(ListMenu(t.p, "", items, 3, 7, 13, selection), kKeyEnter);
  EXPECT_EQ(selection, 4);
  // Reopened on the last choice: item 4 on its own row, not scrolled to the top.
  EXPECT_THROW(ListMenu(t.p, "", items, 3, 7, 13, selection), ScriptExhausted);
  EXPECT_EQ(t.console.Text(8, 13, 23), "Menu item 1");
  EXPECT_EQ(t.console.At(11, 12).attr, 0x07);  // row top + 4 + 4, from column left + 5
  EXPECT_EQ(t.console.Text(11, 13, 23), "Menu item 4");
  // w = 2 + 49 from the contact line: the frame's right side at column 7 + 51 + 6.
  EXPECT_EQ(Readable(t.console.Text(10, 64, 64)), "║");
  EXPECT_EQ(Readable(t.console.Text(21, 10, 10)), "╚");  // 13 rows from row 8
}

struct SearchCase {
  const char* what;
  int index;
  std::string typed;  // into the prompt, then Enter
  std::string page;
  bool found = true;
};

TEST(ListMenu, SearchFromTheHighlightedItemWrappingAround) {
  const SearchCase cases[] = {
      {"found further down", 0, "m 07", "07* 08 09 10 11"},
      {"found on the last page", 0, "M 19", "16 17 18 19* 20"},
      {"found only before the bar: wrap-around", 12, "item 03", "03* 04 05 06 07"},
      {"the highlighted item itself matches first", 9, "item", "09* 10 11 12 13"},
      {"not found: the bar stays", 9, "zzz", "09* 10 11 12 13", false},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    Menu m;
    m.p.EditColumn = 1;
    Press(m.console, kKeyF7);
    m.console.PushChars(c.typed);
    Press(m.console, kKeyEnter);
    if (!c.found) Press(m.console, kKeyEnter);  // closes "Could not find the string"
    m.Open(Numbered(20), 5, c.index);
    EXPECT_EQ(m.Page(5), c.page);
    EXPECT_EQ(m.p.SearchText, c.typed);
    // The prompt and the message boxes are gone: right of the window, only the background.
    for (int row = 1; row <= 25; ++row) {
      ASSERT_EQ(m.console.Text(row, 29, 80), std::string(52, '.')) << "row " << row;
    }
  }
}

TEST(ListMenu, SearchNotFoundShowsTheErrorBoxUntilAKey) {
  Menu m;
  m.p.EditColumn = 1;
  Press(m.console, kKeyF7);
  m.console.PushChars("zzz");
  Press(m.console, kKeyEnter);
  m.Open(Numbered(20), 5, 0);  // runs dry inside the waiting box
  EXPECT_NE(m.console.RowText(12).find("Could not find the string"), std::string::npos);
  EXPECT_NE(m.console.RowText(13).find("\"zzz\""), std::string::npos);
}

TEST(ListMenu, SearchCancelledOrEmptyMovesNothing) {
  struct Case {
    const char* what;
    std::string typed;
    int closing;
  } cases[] = {
      {"Esc in the prompt", "item 15", kKeyEsc},
      {"F10 in the prompt", "item 15", kKeyF10},
      {"an empty search text", "", kKeyEnter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menu m;
    m.p.EditColumn = 1;
    Press(m.console, kKeyDown);
    Press(m.console, kKeyF7);
    m.console.PushChars(c.typed);
    Press(m.console, c.closing);
    // No box waits for a key: the next key is the menu's again.
    Press(m.console, kKeyDown);
    m.Open(Numbered(20), 5, 0);
    EXPECT_EQ(m.Page(5), "01 02 03* 04 05");
    EXPECT_EQ(m.p.SearchText, c.typed);
  }
}

TEST(ListMenu, RepeatedSearchKeepsTheRememberedText) {
  Menu m;
  m.p.SearchText = "item 1";
  m.p.EditColumn = 1;
  Press(m.console, kKeyF7);
  Press(m.console, kKeyEnter);  // "Item 10" is the first match from the top
  Press(m.console, kKeyDown);
  Press(m.console, kKeyF7);
  Press(m.console, kKeyEnter);  // from "Item 11", which matches itself
  m.Open(Numbered(20), 5, 0);
  EXPECT_EQ(m.Page(5), "11* 12 13 14 15");
}

}  // namespace
}  // namespace postrix
