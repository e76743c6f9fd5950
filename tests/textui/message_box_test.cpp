/*
 * Tests message boxes, the file and folder checks that show them, and the fatal error screen by
 * scripting keys into a virtual console and comparing the cells left behind. Keys are pushed
 * before the call, because a waiting box returns only after a key that closes it. Kinds 1, 3 and 7
 * draw and return at once, kind 6 is a question answering 1 to 3, and the other known kinds wait
 * and answer 0. The console keeps the screen of each key read in at_key, which shows the question
 * even though closing it puts the old screen back.
 */
#include "textui/message_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/error.h"
#include "tests/textui/dialog_fixture.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::Backdrop;
using testkit::DialogProgram;
using testkit::kDialogLegend;
using testkit::Readable;

// The fields are character, scan code and Shift. Enter and Esc carry a character, while F10 below
// is {0, 68, false}, known by its scan code alone.
const Key kEnter{13, 28, false};
const Key kEsc{27, 1, false};

// One call of MessageBox and the screen it must leave. Both pictures cover the same rectangle, one
// line per row: kind 1 spans rows 5 to 12 and columns 28 to 54, so each has 8 lines of 27
// characters.
struct KindCase {
  int kind;
  const char *title, *text, *b1;
  int r1, c1, r2, c2;  // the picture's rectangle: the box, its shadow and a margin
  // The characters, with the frame drawn as < = > on top, ! at the sides and ( = ) below. The
  // backdrop's ` shows through the shadow, because a shadow changes colours and keeps the
  // characters.
  const char* picture;
  // The colours of the same cells: g is the grey of notes and of the highlighted button, r the red
  // of boxes that want an answer, s the shadow and . the untouched backdrop.
  const char* attrs;
};

// Every kind with typical arguments. The pictures are taken at the first key the dialog asks
// for, or after it returns when it asks for none.
const KindCase kKinds[] = {
    {1, " Search ", "work\\", "", 5, 28, 12, 54,
     "```````````````````````````\n"
     "`                       ```\n"
     "`   <=== Search ====>   ```\n"
     "`   ! Searching for !   ```\n"
     "`   !    \"work\\\"    !   ```\n"
     "`   (===============)   ```\n"
     "`                       ```\n"
     "```````````````````````````",
     "...........................\n"
     ".ggggggggggggggggggggggg...\n"
     ".gggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggss.\n"
     "...sssssssssssssssssssssss."},
    {2, " List ", "needle", " Ok ", 9, 22, 17, 60,
     "```````````````````````````````````````\n"
     "`                                   ```\n"
     "`   <========== List ===========>   ```\n"
     "`   ! Could not find the string !   ```\n"
     "`   !         \"needle\"          !   ```\n"
     "`   !             Ok            !   ```\n"
     "`   (===========================)   ```\n"
     "`                                   ```\n"
     "```````````````````````````````````````",
     ".......................................\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr...\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrggggrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     "...sssssssssssssssssssssssssssssssssss."},
    {3, " Edit ", "CONFIG.TXT", "", 5, 27, 12, 56,
     "``````````````````````````````\n"
     "`                          ```\n"
     "`   <====== Edit ======>   ```\n"
     "`   ! Reading the file !   ```\n"
     "`   !    CONFIG.TXT    !   ```\n"
     "`   (==================)   ```\n"
     "`                          ```\n"
     "``````````````````````````````",
     "..............................\n"
     ".gggggggggggggggggggggggggg...\n"
     ".ggggggggggggggggggggggggggss.\n"
     ".ggggggggggggggggggggggggggss.\n"
     ".ggggggggggggggggggggggggggss.\n"
     ".ggggggggggggggggggggggggggss.\n"
     ".ggggggggggggggggggggggggggss.\n"
     "...ssssssssssssssssssssssssss."},
    {4, " Edit ", "BIG.TXT", " Ok ", 9, 24, 17, 59,
     "````````````````````````````````````\n"
     "`                                ```\n"
     "`   <========= Edit =========>   ```\n"
     "`   !    The file BIG.TXT    !   ```\n"
     "`   ! is too large for Edit. !   ```\n"
     "`   !           Ok           !   ```\n"
     "`   (========================)   ```\n"
     "`                                ```\n"
     "````````````````````````````````````",
     "....................................\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr...\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrggggrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     "...ssssssssssssssssssssssssssssssss."},
    {5, " Edit ", "LOST.TXT", " Ok ", 9, 25, 17, 57,
     "`````````````````````````````````\n"
     "`                             ```\n"
     "`   <======== Edit =======>   ```\n"
     "`   ! Can't read the file !   ```\n"
     "`   !       LOST.TXT      !   ```\n"
     "`   !          Ok         !   ```\n"
     "`   (=====================)   ```\n"
     "`                             ```\n"
     "`````````````````````````````````",
     ".................................\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrr...\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrggggrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
     "...sssssssssssssssssssssssssssss."},
    {7, " Edit ", "A.TXT", "", 5, 27, 12, 55,
     "`````````````````````````````\n"
     "`                         ```\n"
     "`   <====== Edit =====>   ```\n"
     "`   ! Saving the file !   ```\n"
     "`   !       A.TXT     !   ```\n"
     "`   (=================)   ```\n"
     "`                         ```\n"
     "`````````````````````````````",
     ".............................\n"
     ".ggggggggggggggggggggggggg...\n"
     ".gggggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggggss.\n"
     ".gggggggggggggggggggggggggss.\n"
     "...sssssssssssssssssssssssss."},
};

// Kinds 1, 3 and 7 are notes that read no key. The answer decides whether a key is scripted and
// how many screens at_key must hold.
bool Waits(int kind) {
  return kind != 1 && kind != 3 && kind != 7;
}

// Runs each row of kKinds on a fresh program. Kind 6 has tests of its own, because it restores the
// screen on closing and its picture could not be taken after the call.
TEST(MessageBox, KindPictures) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    DialogProgram t;
    Backdrop(t.console);
    // An unusual cursor position, so that a box which moved the cursor would be noticed at the
    // end.
    t.console.SetCursor(2, 3);
    // Notes get no key: an unread one would fail the KeysLeft check below.
    if (Waits(c.kind)) t.console.PushKey(kEnter);
    EXPECT_EQ(MessageBox(t.p, c.title, c.text, c.b1, "", "", c.kind), 0);
    EXPECT_EQ(t.console.KeysLeft(), 0u);
    // A waiting box stays up after its key; a note is left up for the caller.
    ASSERT_EQ(t.console.at_key.size(), Waits(c.kind) ? 1u : 0u);
    if (Waits(c.kind)) {
      // The screen at the key read equals the screen after the return, so closing the box neither
      // erased nor redrew anything.
      EXPECT_EQ(t.console.at_key[0], t.console.Cells());
    }
    EXPECT_EQ(Readable(t.console.Picture(c.r1, c.c1, c.r2, c.c2)), c.picture);
    EXPECT_EQ(t.console.AttrPicture(c.r1, c.c1, c.r2, c.c2, kDialogLegend), c.attrs);
    // Outside the picture nothing changed, and the cursor stayed.
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        // The rectangle was compared cell by cell above; the rest must still be the backdrop,
        // character ` in attribute 7.
        if (r >= c.r1 && r <= c.r2 && col >= c.c1 && col <= c.c2) continue;
        ASSERT_EQ(t.console.At(r, col), (Cell{'`', 7})) << r << "," << col;
      }
    }
    EXPECT_EQ(t.console.CursorRow(), 2);
    EXPECT_EQ(t.console.CursorCol(), 3);
  }
}

// Kinds 5, 8, 9, 10 and 11 differ in the reason on row 12 and in nothing else, so one kind 5 box
// serves as the reference for all of them.
TEST(MessageBox, ErrorKindsShareTheReadBoxWithTheirOwnReason) {
  struct Case {
    int kind;
    const char* reason;  // row 12 from column 31
  };
  // Each reason fills 19 columns, 31 to 49. The shorter "Can't find the dir" is padded with a
  // space, which keeps the frame as wide as in the other kinds.
  const Case cases[] = {{5, "Can't read the file"},
                        {8, "Can't save the file"},
                        {9, "Can't find the file"},
                        {10, "Can't find the dir "},
                        {11, "Check GoldED config"}};
  DialogProgram ref;
  ref.console.PushKey(kEnter);
  MessageBox(ref.p, " Error ", "USERNAME", " Ok ", "", "", 5);
  for (const Case& c : cases) {
    DialogProgram t;
    t.console.PushKey(kEnter);
    MessageBox(t.p, " Error ", "USERNAME", " Ok ", "", "", c.kind);
    EXPECT_EQ(t.console.Text(12, 31, 49), c.reason) << c.kind;
    EXPECT_EQ(t.console.Text(13, 37, 44), "USERNAME") << c.kind;  // 41 - 8 / 2
    // Rows 9 to 18 take in the whole box, its shadow on row 17 and a free row on either side. Row
    // 12 holds the reason and is left out.
    for (int r = 9; r <= 18; ++r) {
      if (r == 12) continue;
      EXPECT_EQ(t.console.RowText(r), ref.console.RowText(r)) << c.kind << " row " << r;
      EXPECT_EQ(t.console.RowAttrs(r), ref.console.RowAttrs(r)) << c.kind << " row " << r;
    }
  }
}

// The outer panel's first and last column on its top row.
std::pair<int, int> PanelColumns(const VirtualConsole& con, int row, std::uint8_t attr) {
  // Columns count from 1, so 0 can mean that nothing was found yet. A row without the attribute
  // answers {0, 0}.
  int first = 0, last = 0;
  for (int c = 1; c <= 80; ++c) {
    if (con.At(row, c).attr != attr) continue;
    if (first == 0) first = c;
    last = c;
  }
  return {first, last};
}

// The inner width W is the text plus its two quotes, but at least 13 for kind 1 and 25 for kind 2.
// The panel is W + 10 columns wide and starts at 40 - (W + 10) / 2, rounded down. A kind 1 text of
// 20 characters gives W = 22, so 32 columns from 40 - 16 = 24 to 55.
TEST(MessageBox, SearchBoxesGrowWithTheTextAboveTheirMinimumWidth) {
  struct Case {
    int kind, text_length, left, right;
  };
  const Case cases[] = {
      {1, 0, 29, 51},   // W = 13: 23 columns
      {1, 11, 29, 51},  // still 13
      {1, 12, 28, 51},  // W = 14
      {1, 20, 24, 55},  // W = 22
      {2, 0, 23, 57},   // W = 25: 35 columns
      {2, 22, 23, 57},  // shorter than 23: still 25
      {2, 24, 22, 57},  // W = 26
      {2, 30, 19, 60},  // W = 32
  };
  for (const Case& c : cases) {
    DialogProgram t;
    // Kind 2 waits and closes on Esc; kind 1 is a note and reads nothing.
    if (c.kind == 2) t.console.PushKey(kEsc);
    std::string text(static_cast<std::size_t>(c.text_length), 'x');
    MessageBox(t.p, " Edit ", text, " Ok ", "", "", c.kind);
    int top = c.kind == 1 ? 6 : 10;
    // The measured columns also give W back as right - left - 9, which the quote check below uses.
    // For kind 1 with 20 characters that is 55 - 24 - 9 = 22, and the opening quote sits at 24 +
    // 11 - 10 + 4 = 29.
    auto [left, right] = PanelColumns(t.console, top, c.kind == 1 ? 0x70 : 0x4F);
    EXPECT_EQ(left, c.left) << "kind " << c.kind << " length " << c.text_length;
    EXPECT_EQ(right, c.right) << "kind " << c.kind << " length " << c.text_length;
    // The quoted text sits on the fourth row of the box.
    EXPECT_EQ(t.console.At(top + 3, left + (right - left - 9) / 2 - c.text_length / 2 + 4).ch, '"')
        << "kind " << c.kind << " length " << c.text_length;
  }
}

// The question opens with its first button highlighted, so Enter alone answers 1.
TEST(MessageBox, SaveQuestionPicture) {
  DialogProgram t;
  Backdrop(t.console);
  t.console.PushKey(kEnter);
  EXPECT_EQ(MessageBox(t.p, " Edit ", " ", " Save ", " Don't save ", " Continue editing ", 6), 1);
  ASSERT_EQ(t.console.at_key.size(), 1u);
  // The box is gone from t.console by now. The screen recorded at the key read is shown on a
  // second console, which can then be pictured like a live one.
  VirtualConsole view;
  testkit::Show(view, t.console.at_key[0]);
  EXPECT_EQ(Readable(view.Picture(5, 15, 13, 68)),
            "``````````````````````````````````````````````````````\n"
            "`                                                  ```\n"
            "`   <================== Edit ==================>   ```\n"
            "`   ! You've made changes since the last save. !   ```\n"
            "`   !   Save   Don't save   Continue editing   !   ```\n"
            "`   (==========================================)   ```\n"
            "`                                                  ```\n"
            "``````````````````````````````````````````````````````\n"
            "``````````````````````````````````````````````````````");
  EXPECT_EQ(view.AttrPicture(5, 15, 13, 68, kDialogLegend),
            "......................................................\n"
            ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr...\n"
            ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
            ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
            ".rrrrrrggggggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
            ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
            ".rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrss.\n"
            "...ssssssssssssssssssssssssssssssssssssssssssssssssss.\n"
            "......................................................");
}

// Row 9 of the save question from column 22 to 60, as attribute letters.
std::string ButtonRow(const testkit::RecordingConsole::Screen& screen) {
  // Columns 22 to 60 hold the three buttons with one column between them: " Save " at 22 to 27, "
  // Don't save " at 29 to 40 and " Continue editing " at 42 to 59.
  VirtualConsole view;
  testkit::Show(view, screen);
  return view.AttrPicture(9, 22, 9, 60, kDialogLegend);
}

// Left and Right move the highlight in a ring of three, Enter answers the highlighted button, and
// Esc and F10 answer 3 wherever the highlight is. Each case also checks that the screen comes back
// as it was.
TEST(MessageBox, SaveQuestionMovesWithWrapAndRestoresTheScreen) {
  const std::string first = "ggggggrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr";
  const std::string second = "rrrrrrrggggggggggggrrrrrrrrrrrrrrrrrrrr";
  const std::string third = "rrrrrrrrrrrrrrrrrrrrggggggggggggggggggr";
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int result;
    // A screen is recorded before its key takes effect, so the first row is the opening state and
    // the closing key has a row too. Left, Right, Right, Enter thus shows buttons 1, 3, 1, 2 and
    // answers 2.
    std::vector<std::string> rows;  // the highlight at each key read
  };
  const Key left{0, 75, false}, right{0, 77, false}, f10{0, 68, false};
  const Case cases[] = {
      {"Left on 1 wraps to 3, Right on 3 wraps to 1",
       {left, right, right, kEnter},
       2,
       {first, third, first, second}},
      {"Esc answers 3", {right, kEsc}, 3, {first, second}},
      {"F10 answers 3", {f10}, 3, {first}},
      {"Enter on 3", {left, kEnter}, 3, {first, third}},
      {"other keys are ignored",
       {Key{'x', 0, false}, Key{0, 72, false}, kEnter},
       1,
       {first, first, first}},
  };
  for (const Case& c : cases) {
    DialogProgram t;
    // Fills all 80 x 25 cells with differing pairs of character and attribute. 26 and 251 share no
    // factor, so a pair would come back only after 6526 cells. A restore that shifted or skipped
    // cells would therefore show.
    for (int i = 0; i < 2000; ++i) {
      t.console.Cells()[i] =
          Cell{static_cast<std::uint8_t>('a' + i % 26), static_cast<std::uint8_t>(i % 251)};
    }
    const auto before = t.console.Cells();
    for (const Key& k : c.keys) t.console.PushKey(k);
    EXPECT_EQ(MessageBox(t.p, " Edit ", " ", " Save ", " Don't save ", " Continue editing ", 6),
              c.result)
        << c.name;
    // One screen per scripted key: an ignored key still counts as a read. The assertion also
    // guards the indexing below.
    ASSERT_EQ(t.console.at_key.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(ButtonRow(t.console.at_key[i]), c.rows[i]) << c.name << ", key " << i;
    }
    EXPECT_EQ(t.console.Cells(), before) << c.name;
  }
}

// Runs every waiting kind except the question with each of the three closing keys, after three
// keys that must be ignored.
TEST(MessageBox, WaitingKindsCloseOnlyOnEnterEscOrF10) {
  for (int kind : {2, 4, 5, 8, 9, 10, 11}) {
    for (Key close : {kEnter, kEsc, Key{0, 68, false}}) {
      DialogProgram t;
      t.console.TypeAhead(kEnter);  // typed before the box opened: must not answer it
      t.console.PushChar('a');
      t.console.PushScan(72);  // Up
      t.console.PushScan(59);  // F1
      t.console.PushKey(close);
      EXPECT_EQ(MessageBox(t.p, " Error ", "X", " Ok ", "", "", kind), 0);
      // Four reads: the letter, Up, F1 and the closing key. Had the Enter typed ahead been
      // accepted, the box would have closed at the first read.
      EXPECT_EQ(t.console.at_key.size(), 4u) << "kind " << kind << " scan " << int(close.scan);
      EXPECT_EQ(t.console.KeysLeft(), 0u);
    }
  }
}

// A note reads no key but still clears what was typed before it, so that old keys cannot answer
// whatever comes next.
TEST(MessageBox, NotesDropKeysTypedAheadAndReadNone) {
  for (int kind : {1, 3, 7}) {
    DialogProgram t;
    t.console.TypeAhead(Key{'y', 0, false});
    t.console.PushChar('n');  // typed after the note appeared: left for the caller
    EXPECT_EQ(MessageBox(t.p, " Edit ", "X", "", "", "", kind), 0);
    EXPECT_TRUE(t.console.at_key.empty()) << kind;
    // Getting 'n' here proves both halves: 'y' was dropped by the note and 'n' was not.
    EXPECT_EQ(t.console.ReadKeyRaw().ch, 'n') << kind;
  }
}

// No keys are scripted, since nothing may wait for one. Each waiting kind leaves exactly one
// notice with the reason and the text on a single line, and still answers 0.
TEST(MessageBox, WithoutATerminalNothingWaitsAndTheMessageIsANotice) {
  const std::pair<int, const char*> cases[] = {
      {2, "Could not find the string \"X\""}, {4, "The file X is too large for Edit."},
      {5, "Can't read the file: X"},          {8, "Can't save the file: X"},
      {9, "Can't find the file: X"},          {10, "Can't find the dir: X"},
      {11, "Check GoldED config: X"},
  };
  for (auto [kind, notice] : cases) {
    DialogProgram t;
    t.console.SetInteractive(false);
    EXPECT_EQ(MessageBox(t.p, " Error ", "X", " Ok ", "", "", kind), 0) << kind;
    EXPECT_TRUE(t.console.at_key.empty()) << kind;
    EXPECT_EQ(t.console.notices(), std::vector<std::string>{notice}) << kind;
  }
  DialogProgram t;
  t.console.SetInteractive(false);
  const auto before = t.console.Cells();
  // Without a terminal the question answers 1, the same as Enter on " Save ", and leaves the
  // screen alone. A caller cannot tell this from a user's choice.
  EXPECT_EQ(MessageBox(t.p, " Edit ", " ", " Save ", " Don't save ", " Continue editing ", 6), 1);
  EXPECT_EQ(t.console.Cells(), before);
}

// Takes the numbers on both sides of the known range 1 to 11 and a negative one. The answer is 0,
// the same as for a box that was shown.
TEST(MessageBox, UnknownKindsDrawNothing) {
  for (int kind : {0, 12, -1}) {
    DialogProgram t;
    Backdrop(t.console);
    const auto before = t.console.Cells();
    EXPECT_EQ(MessageBox(t.p, " Edit ", "X", " Ok ", "", "", kind), 0);
    EXPECT_EQ(t.console.Cells(), before) << kind;
  }
}

// CheckFile answers -1 when the file is there. The file is created in lower case with a slash and
// asked for with a backslash, in capitals and by a wildcard; each form must find it.
TEST(CheckFile, FoundFilesAndWildcardsAnswerMinusOne) {
  DialogProgram t;
  t.dir.Write("work/koi_dos.com", "x");
  EXPECT_EQ(CheckFile(t.p, "work\\koi_dos.com"), -1);
  EXPECT_EQ(CheckFile(t.p, "WORK\\KOI_DOS.COM"), -1);
  EXPECT_EQ(CheckFile(t.p, "work\\*.com"), -1);
  EXPECT_TRUE(t.console.at_key.empty());
  // Row 8 is where the search box would write "Searching for".
  EXPECT_EQ(t.console.RowText(8), std::string(80, ' '));  // nothing drawn
}

// CheckFile answers 0 after showing a kind 1 search box and then an error box. The first quotes
// the path as given, the second names only the part after the last backslash. A missing folder is
// reported like a missing file.
TEST(CheckFile, MissingFileShowsSearchThenErrorWithTheFileName) {
  struct Case {
    const char* path;
    const char* quoted;  // row 9 of the search box
    const char* name;    // row 13 of the error box
  };
  const Case cases[] = {
      {"work\\uue.exe", "\"work\\uue.exe\"", "uue.exe"},
      {"nofolder\\*.txt", "\"nofolder\\*.txt\"", "*.txt"},
      {"golded.cfg", "\"golded.cfg\"", "golded.cfg"},  // no backslash: the whole path
  };
  for (const Case& c : cases) {
    DialogProgram t;
    t.dir.MakeDir("work");
    // One key is enough: the search box is a note and reads none, so Enter goes to the error box.
    t.console.PushKey(kEnter);
    EXPECT_EQ(CheckFile(t.p, c.path), 0) << c.path;
    EXPECT_EQ(t.console.KeysLeft(), 0u);
    // The error box starts on row 10 and covers the lower part of the search box. Its text on rows
    // 8 and 9 stays readable, so both boxes can be checked after the call.
    std::string row9 = t.console.RowText(9);
    EXPECT_NE(row9.find(c.quoted), std::string::npos) << c.path << ": " << row9;
    EXPECT_NE(t.console.RowText(8).find("Searching for"), std::string::npos);
    EXPECT_EQ(t.console.Text(12, 31, 49), "Can't find the file");
    // The name is centred on column 41: "uue.exe" has 7 characters and runs from 41 - 3 = 38 to
    // 44.
    int len = static_cast<int>(std::string(c.name).size());
    EXPECT_EQ(t.console.Text(13, 41 - len / 2, 40 - len / 2 + len), c.name);
    EXPECT_EQ(t.console.Text(11, 38, 44), " Error ");
    EXPECT_EQ(t.console.Text(14, 39, 42), " Ok ");
  }
}

// CheckDir answers -1 for a folder it can write into, shows no waiting box and must leave no
// tempore.tmp behind.
TEST(CheckDir, WritableFolderAnswersMinusOneAndLeavesNoProbe) {
  DialogProgram t;
  t.dir.MakeDir("netmail");
  EXPECT_EQ(CheckDir(t.p, "netmail\\"), -1);
  EXPECT_FALSE(t.dir.Exists("netmail/tempore.tmp"));
  EXPECT_TRUE(t.console.at_key.empty());
}

// Expects the search box and the error box still on the screen, as CheckDir leaves them. Unlike
// CheckFile's error box, this one shows the whole path with its closing backslash, so "sent\"
// takes columns 39 to 43 of row 13.
void ExpectDirBoxes(const DialogProgram& t, const std::string& folder) {
  EXPECT_NE(t.console.RowText(9).find("\"" + folder + "\""), std::string::npos) << t.console.Dump();
  EXPECT_EQ(t.console.Text(12, 31, 48), "Can't find the dir");
  int len = static_cast<int>(folder.size());
  EXPECT_EQ(t.console.Text(13, 41 - len / 2, 40 - len / 2 + len), folder);
}

TEST(CheckDir, MissingFolderShowsBothBoxes) {
  DialogProgram t;
  t.console.PushKey(kEnter);
  EXPECT_EQ(CheckDir(t.p, "sent\\"), 0);
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  ExpectDirBoxes(t, "sent\\");
}

// A folder that exists but refuses writing gets the same answer and the same boxes as a missing
// one. Callers can therefore take -1 to mean that the folder can be written to.
TEST(CheckDir, WriteProtectedFolderCannotBeFound) {
  // Permission bits do not stop root, so the folder would count as writable and the test would
  // fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  DialogProgram t;
  t.dir.MakeDir("archive");
  // Mode 0555 still lets the folder be listed and entered, so writing is the only thing that
  // fails.
  ASSERT_EQ(chmod(t.dir.Host("archive").c_str(), 0555), 0);
  t.console.PushKey(kEnter);
  EXPECT_EQ(CheckDir(t.p, "archive\\"), 0);
  chmod(t.dir.Host("archive").c_str(), 0755);
  ExpectDirBoxes(t, "archive\\");
}

// FatalErrorScreen ends by throwing ProcessExit in the tests, with status 0 although it reports an
// error. It must clear the screen, write four lines and wait for no key.
TEST(FatalErrorScreen, ReportsTheErrorAndEndsWithoutAKey) {
  DialogProgram t;
  Backdrop(t.console);
  // Yellow on blue, together with the backdrop, shows that the screen resets both the cells and
  // the current colour to 0x07 instead of using what it finds.
  t.console.SetColors(14, 1);
  // Starts at -1, so a call that returned without ending the process would fail the check for 0.
  int status = -1;
  try {
    FatalErrorScreen(t.p, "LoadVC", 5);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(t.console.at_key.empty());
  // Fills a line up to the 80 columns of RowText. The text must not be longer than 80, because the
  // subtraction is unsigned. Code page 866 has one byte per character, so bytes count as columns
  // in the Russian line as well.
  auto padded = [](std::string s) { return s + std::string(80 - s.size(), ' '); };
  EXPECT_EQ(t.console.RowText(1), padded("Error # 5 in LoadVC function"));
  EXPECT_EQ(t.console.RowText(2), padded(""));
  // "Пожалуйста, сообщите об этой ошибке автору:" in code page 866.
  EXPECT_EQ(t.console.RowText(3),
            padded("\x8F\xAE\xA6\xA0\xAB\xE3\xA9\xE1\xE2\xA0, "
                   "\xE1\xAE\xAE\xA1\xE9\xA8\xE2\xA5 \xAE\xA1 \xED\xE2\xAE\xA9 "
                   "\xAE\xE8\xA8\xA1\xAA\xA5 \xA0\xA2\xE2\xAE\xE0\xE3:"));
  EXPECT_EQ(t.console.RowText(4), padded(t.p.ContactLine));
  // RowAttrs writes two hex digits for each cell, so a row in 0x07 is "07" eighty times.
  std::string grey;
  for (int i = 0; i < 80; ++i) grey += "07";
  for (int r = 1; r <= 25; ++r) {
    if (r > 4) {
      EXPECT_EQ(t.console.RowText(r), padded("")) << r;
    }
    EXPECT_EQ(t.console.RowAttrs(r), grey) << r;
  }
  EXPECT_EQ(t.console.TextAttr(), 0x07);
}

// The routine name and the number come from the arguments. With two digits the line is 29 columns
// long, one more than in the test above.
TEST(FatalErrorScreen, NumbersAndRoutineNames) {
  DialogProgram t;
  EXPECT_THROW(FatalErrorScreen(t.p, "SaveVC", 61), ProcessExit);
  EXPECT_EQ(t.console.Text(1, 1, 29), "Error # 61 in SaveVC function");
}

}  // namespace
}  // namespace postrix
