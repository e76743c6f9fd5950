#include "textui/input_line.h"

#include <gtest/gtest.h>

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

constexpr int kRow = 5, kCol = 11;  // the field's first cell in the plain-mode tests

// A plain-mode field on a background of dots, so that what the field prints is visible.
struct Field : TestProgram {
  explicit Field(int width) : width(width) {
    console.Cells().fill(Cell{'.', 0x10});
    for (int c = kCol; c < kCol + width; ++c) console.At(kRow, c) = Cell{' ', 0x30};
  }
  int Run(std::string& text) { return InputLine(p, kRow, kCol, width, text); }
  std::string Cells() const { return console.Text(kRow, kCol, kCol + width - 1); }
  int width;
};

void Script(VirtualConsole& con, const std::vector<int>& codes) {
  for (int code : codes) {
    if (code < 0) {
      con.PushChar(static_cast<char>(-code));
    } else {
      Press(con, code);
    }
  }
}

struct EditCase {
  const char* what;
  int width;
  std::string text;
  int column;              // EditColumn on entry
  std::vector<int> keys;   // negative: the character -code; Enter is added at the end
  std::string want_text;   // handed back
  int want_column;         // EditColumn afterwards
  std::string want_cells;  // the field on the screen
  int want_beeps = 0;
};

constexpr int A = -'a', B = -'b', X = -'x', Y = -'y', Z = -'z', W = -'w';

TEST(InputLine, EachKeyEditsTheCellsCountAndCursor) {
  const EditCase cases[] = {
      {"typing into an empty field", 10, "", 1, {A, B}, "ab", 3, "ab        "},
      {"typing after the text", 10, "ab", 3, {X}, "abx", 4, "abx       "},
      {"typing inside the text inserts", 10, "abcd", 2, {X, Y}, "axybcd", 4, "axybcd    "},
      {"a control character is inserted",
       10,
       "ab",
       2,
       {-1},
       "a\x01"
       "b",
       3,
       "a\x01"
       "b       "},
      {"entry column past the text",
       20,
       "0123456789",
       30,
       {},
       "0123456789",
       11,
       "0123456789          "},
      {"entry column 0 means 1", 10, "abc", 0, {X}, "xabc", 2, "xabc      "},
      {"entry column capped at the width", 5, "abcde", 9, {}, "abcde", 5, "abcde"},
      {"Left", 10, "abc", 3, {kKeyLeft}, "abc", 2, "abc       "},
      {"Left at column 1", 10, "abc", 1, {kKeyLeft}, "abc", 1, "abc       "},
      {"Right", 10, "abc", 1, {kKeyRight, kKeyRight}, "abc", 3, "abc       "},
      {"Right stops after the text", 10, "abc", 3, {kKeyRight, kKeyRight}, "abc", 4, "abc       "},
      {"Right stops at the last cell", 5, "abcde", 4, {kKeyRight, kKeyRight}, "abcde", 5, "abcde"},
      {"Tab moves 8 columns",
       20,
       "0123456789abc",
       2,
       {kKeyTab},
       "0123456789abc",
       10,
       "0123456789abc       "},
      {"Tab stops after a short text and inserts nothing",
       10,
       "abc",
       1,
       {kKeyTab, kKeyTab},
       "abc",
       4,
       "abc       "},
      {"Tab stops at the last cell",
       10,
       "abcdefghij",
       1,
       {kKeyTab, kKeyTab},
       "abcdefghij",
       10,
       "abcdefghij"},
      {"Home", 10, "abc", 4, {kKeyHome}, "abc", 1, "abc       "},
      {"End goes after the text", 10, "abc", 1, {kKeyEnd}, "abc", 4, "abc       "},
      {"End on a full field stays on the last character",
       5,
       "abcde",
       1,
       {kKeyEnd},
       "abcde",
       5,
       "abcde"},
      {"Backspace deletes before the cursor",
       10,
       "abcd",
       3,
       {kKeyBackspace},
       "acd",
       2,
       "acd       "},
      {"Backspace at the end covers the old last cell",
       10,
       "abcd",
       5,
       {kKeyBackspace, kKeyBackspace},
       "ab",
       3,
       "ab        "},
      {"Backspace at column 1 does nothing", 10, "abc", 1, {kKeyBackspace}, "abc", 1, "abc       "},
      {"Del in the middle keeps editing", 10, "abc", 2, {kKeyDel}, "ac", 2, "ac        "},
      {"Alt+Backspace puts back the text as it came",
       10,
       "abc",
       2,
       {X, Y, kKeyDel, kKeyAltBackspace},
       "abc",
       1,
       "abc       "},
      {"Alt+Backspace after emptying the field does nothing",
       10,
       "ab",
       3,
       {kKeyBackspace, kKeyBackspace, kKeyAltBackspace},
       "",
       1,
       "          "},
      {"trailing blanks are not handed back", 10, "ab", 3, {-' ', -' '}, "ab", 5, "ab        "},
      {"keys without a meaning are ignored",
       10,
       "abc",
       2,
       {30, kKeyF1 - 1, 133},
       "abc",
       2,
       "abc       "},
      // Refusal rule: on a full field every other character is refused with a beep; the
      // accepted one pushes the field's last character out.
      {"full field, cursor inside", 5, "abcde", 3, {X, Y, Z, W}, "abywc", 5, "abywc", 2},
      {"full field, cursor on the last cell", 5, "abcde", 5, {X, Y, Z}, "abcdy", 5, "abcdy", 2},
      {"last cell typed, then refused", 5, "abcd", 5, {X, Y}, "abcdx", 5, "abcdx", 1},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    Field f(c.width);
    f.p.EditColumn = c.column;
    Script(f.console, c.keys);
    Press(f.console, kKeyEnter);
    std::string text = c.text;
    EXPECT_EQ(f.Run(text), kKeyEnter);
    EXPECT_EQ(text, c.want_text);
    EXPECT_EQ(f.p.EditColumn, c.want_column);
    EXPECT_EQ(f.Cells(), c.want_cells);
    EXPECT_EQ(f.console.beeps(), c.want_beeps);
    EXPECT_EQ(f.console.KeysLeft(), 0u);
  }
}

TEST(InputLine, DelWithNothingLeftAtTheCursorReturns83AndBlanksTheField) {
  struct Case {
    const char* what;
    std::string text;
    int column;
    std::string want_text;
  } cases[] = {
      {"on the last character", "abc", 3, "ab"},
      {"after the text", "abc", 4, "abc"},
      {"on the only character", "a", 1, ""},
      {"in an empty field", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Field f(10);
    f.p.EditColumn = c.column;
    Press(f.console, kKeyDel);
    std::string text = c.text;
    EXPECT_EQ(f.Run(text), kKeyDel);
    EXPECT_EQ(text, c.want_text);
    EXPECT_EQ(f.p.EditColumn, c.column);
    EXPECT_EQ(f.Cells(), std::string(10, ' '));
    EXPECT_EQ(f.console.RowAttrs(kRow).substr(2 * (kCol - 1), 20), "30303030303030303030");
    EXPECT_FALSE(f.console.CursorVisible());
  }
}

TEST(InputLine, EndingKeysHandTheTextBackWithTheirCode) {
  std::vector<int> ending = {kKeyEsc,   kKeyEnter,    kKeyPgUp, kKeyPgDn, kKeyCtrlHome, kKeyCtrlEnd,
                             kKeyCtrlY, kKeyShiftIns, kKeyUp,   kKeyDown, kKeyIns,      kKeyCtrlU};
  for (int f_key = kKeyF1; f_key <= kKeyF10; ++f_key) ending.push_back(f_key);
  for (int code : ending) {
    SCOPED_TRACE(code);
    Field f(10);
    f.p.EditColumn = 3;
    f.console.PushChar('x');
    Press(f.console, code);
    std::string text = "ab";
    EXPECT_EQ(f.Run(text), code);
    EXPECT_EQ(text, "abx");
    EXPECT_EQ(f.p.EditColumn, 4);
    EXPECT_FALSE(f.console.CursorVisible());
  }
}

TEST(InputLine, CursorIsAVisibleUnderlineOnTheCursorCell) {
  Field f(10);
  f.p.EditColumn = 2;
  f.console.PushChars("xy");
  std::string text = "abc";
  // The script runs dry while the field waits for the next key: the screen shows that moment.
  EXPECT_THROW(f.Run(text), ScriptExhausted);
  EXPECT_TRUE(f.console.CursorVisible());
  EXPECT_EQ(f.console.GetCursorShape(), CursorShape::kUnderline);
  EXPECT_EQ(f.console.CursorRow(), kRow);
  EXPECT_EQ(f.console.CursorCol(), kCol + 3);
}

TEST(InputLine, PlainModePrintsInTheFieldsOwnAttributeAndLeavesRowOneAlone) {
  Field f(6);
  f.p.EditColumn = 1;
  f.console.PushChars("a;b");
  Press(f.console, kKeyEnter);
  std::string text;
  f.Run(text);
  EXPECT_EQ(f.console.RowAttrs(kRow).substr(2 * (kCol - 1), 12), "303030303030");
  EXPECT_EQ(f.console.RowText(1), std::string(80, '.'));
}

// Editor mode: the field is line 3 of the editor's text, the editor's status bar on row 1.
struct EditorLine : TestProgram {
  EditorLine() {
    console.Cells().fill(Cell{' ', 0x1E});
    PutStatus();
  }
  void PutStatus() {
    for (int c = 1; c <= 80; ++c) console.At(1, c) = Cell{'-', 0x30};
  }
  int Run(std::string& text, int column) {
    p.EditColumn = -column;
    return InputLine(p, 4, 1, 80, text);
  }
};

TEST(InputLine, EditorModeMarksAChangeAndShowsTheColumn) {
  EditorLine e;
  e.console.PushChars("x");
  Press(e.console, kKeyRight);
  Press(e.console, kKeyDown);
  std::string text = "abc;note";
  EXPECT_EQ(e.Run(text, 2), kKeyDown);
  EXPECT_EQ(text, "axbc;note");
  EXPECT_EQ(e.p.EditColumn, 4);  // positive again
  EXPECT_EQ(e.console.Text(1, 39, 39), "*");
  EXPECT_EQ(e.console.Text(1, 56, 58), " 4 ");  // written before the last key was read
  EXPECT_EQ(e.console.RowAttrs(1).substr(2 * 38, 2), "30");
  // The line in the editor's colours: the comment from the ";" on.
  EXPECT_EQ(e.console.Text(4, 1, 9), "axbc;note");
  EXPECT_EQ(e.console.RowAttrs(4).substr(0, 18), "1E1E1E1E1B1B1B1B1B");
}

TEST(InputLine, EditorModeWithoutAChangeLeavesTheMarkOff) {
  EditorLine e;
  // Moving around and putting back the unchanged text is not a change.
  Press(e.console, kKeyEnd);
  Press(e.console, kKeyAltBackspace);
  Press(e.console, kKeyEnter);
  std::string text = "abc";
  e.Run(text, 1);
  EXPECT_EQ(e.console.Text(1, 39, 39), "-");
  EXPECT_EQ(e.p.EditColumn, 1);
}

TEST(InputLine, EditorModeColumnNumberIsCutToThreeCells) {
  struct Case {
    int field_col, column;
    const char* want;
  } cases[] = {{1, 1, " 1 "}, {1, 9, " 9 "}, {1, 10, " 10"}, {5, 76, " 80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EditorLine e;
    std::string text(80, 'a');
    e.p.EditColumn = -c.column;
    Press(e.console, kKeyEsc);
    InputLine(e.p, 4, c.field_col, 81 - c.field_col, text);
    EXPECT_EQ(e.console.Text(1, 56, 58), c.want);
    EXPECT_EQ(e.console.Text(1, 59, 59), "-");
  }
}

TEST(PrintCodeLine, CommentPartFromTheFirstSemicolonInTheSecondColour) {
  struct Case {
    std::string text, want_attrs;
  } cases[] = {
      {"abc", "1E1E1E"},
      {";ab", "1B1B1B"},
      {"a;b;", "1E1B1B1B"},
      {"a\xFF;", "1E1E1B"},  // 255 is a character of the line like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VirtualConsole con;
    con.SetCursor(20, 1);
    PrintCodeLine(con, 7, 3, c.text);
    EXPECT_EQ(con.Text(7, 3, 2 + static_cast<int>(c.text.size())), c.text);
    EXPECT_EQ(con.RowAttrs(7).substr(4, c.want_attrs.size()), c.want_attrs);
    EXPECT_EQ(con.RowAttrs(7).substr(4 + c.want_attrs.size(), 2), "07");  // nothing more
    EXPECT_EQ(con.CursorRow(), 20);
  }
}

struct Prompt : TestProgram {
  Prompt() { console.Cells().fill(Cell{'.', 0x10}); }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SearchPrompt, PictureWhileTyping) {
  Prompt t;
  t.p.EditColumn = 1;
  t.console.PushChars("abc");
  std::string text;
  EXPECT_THROW(SearchPrompt(t.p, " List ", text), ScriptExhausted);
  const std::string blank74(74, ' ');
  const std::string want = blank74 + "..\n" + "   ╔" + Repeat("═", 30) + " List " +
                           Repeat("═", 30) + "╗   ..\n" + "   ║ Search for the string" +
                           std::string(44, ' ') + "║   ..\n" + "   ║ abc" + std::string(62, ' ') +
                           "║   ..\n" + "   ╚" + Repeat("═", 66) + "╝   ..\n" + blank74 + "..\n" +
                           std::string(76, '.');
  EXPECT_EQ(Readable(t.console.Picture(6, 4, 12, 79)), want);
  const std::string panel = std::string(74, 'g') + "ss\n";
  const std::string want_attrs = std::string(74, 'g') + "..\n" + panel + panel +
                                 std::string(5, 'g') + std::string(64, 'c') + std::string(5, 'g') +
                                 "ss\n" + panel + panel + ".." + std::string(74, 's');
  EXPECT_EQ(t.console.AttrPicture(6, 4, 12, 79, "70g30c08s10."), want_attrs);
  EXPECT_EQ(t.console.CursorRow(), 9);
  EXPECT_EQ(t.console.CursorCol(), 12);
}

TEST(SearchPrompt, EditsTheTextInPlaceUntilEnterEscOrF10) {
  struct Case {
    int closing;
  } cases[] = {{kKeyEnter}, {kKeyEsc}, {kKeyF10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    Prompt t;
    const auto before = t.console.Cells();
    t.p.EditColumn = 1;
    t.p.SearchText = "old";
    Press(t.console, kKeyEnd);
    t.console.PushChar('x');
    Press(t.console, kKeyUp);  // ends one InputLine; the prompt goes on editing
    Press(t.console, kKeyF1);
    t.console.PushChar('y');
    Press(t.console, c.closing);
    EXPECT_EQ(SearchPrompt(t.p, " Edit ", t.p.SearchText), c.closing);
    EXPECT_EQ(t.p.SearchText, "oldxy");  // kept after Esc and F10 too
    EXPECT_EQ(t.console.Cells(), before);
    EXPECT_EQ(t.console.KeysLeft(), 0u);
  }
}

// A paste into a one-line field is text: its line ends stand as blanks, so it never closes
// the prompt; a pasted tab is eight blanks.
TEST(SearchPrompt, PastedTextIsTypedAndItsLineEndsDoNotCloseThePrompt) {
  Prompt t;
  t.p.EditColumn = 1;
  std::string text;
  t.console.Paste("Ivan\r\nPetrov\n\tx");
  Press(t.console, kKeyEnter);
  EXPECT_EQ(SearchPrompt(t.p, " Edit ", text), kKeyEnter);
  EXPECT_EQ(text, "Ivan Petrov         x");
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

// Outside a text field a paste is dropped: a pasted line end never chooses a menu item.
TEST(ReadKey, APasteIsDroppedWhereNoTextIsTaken) {
  Prompt t;
  t.console.Paste("a\r");
  Press(t.console, kKeyEsc);
  EXPECT_EQ(ReadKey(t.p).code, kKeyEsc);
  t.console.Paste("b\r");
  KeyPress pasted = ReadKey(t.p, true);
  EXPECT_EQ(pasted.code, kKeyChar);
  EXPECT_EQ(pasted.ch, 'b');
  EXPECT_TRUE(pasted.pasted);
  EXPECT_EQ(ReadKey(t.p, true).code, kKeyEnter);
}

TEST(SearchPrompt, OpensWithTheCursorWhereTheLastEditEnded) {
  Prompt t;
  t.p.EditColumn = 3;
  t.console.PushChar('x');
  Press(t.console, kKeyEnter);
  std::string text = "abcd";
  SearchPrompt(t.p, " View ", text);
  EXPECT_EQ(text, "abxcd");
  EXPECT_EQ(t.p.EditColumn, 4);
}

}  // namespace
}  // namespace postrix
