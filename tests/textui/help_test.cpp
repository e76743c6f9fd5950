#include "textui/help.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/textui/dialog_fixture.h"

namespace postrix {
namespace {

using testkit::Backdrop;
using testkit::DialogProgram;
using testkit::kDialogLegend;
using testkit::Readable;

TEST(KeyBar, PaintsTitleDesktopAndTheFunctionKeyBar) {
  DialogProgram t;
  Backdrop(t.console);
  t.console.SetCursor(12, 40);
  KeyBar(t.p, "POSTRIX: Main menu");
  const std::string blanks(80, ' ');
  EXPECT_EQ(t.console.RowText(1), "POSTRIX: Main menu" + std::string(62, ' '));
  EXPECT_EQ(t.console.AttrPicture(1, 1, 1, 80, kDialogLegend), std::string(80, 'c'));
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(t.console.RowText(r), blanks) << r;
    EXPECT_EQ(t.console.AttrPicture(r, 1, r, 80, kDialogLegend), std::string(80, 'b')) << r;
  }
  EXPECT_EQ(t.console.RowText(25),
            "1Help   2       3       4       5       6       7Search 8       9       10Quit  ");
  EXPECT_EQ(t.console.AttrPicture(25, 1, 25, 80, kDialogLegend),
            ".cccccc..cccccc..cccccc..cccccc..cccccc..cccccc..cccccc..cccccc..cccccc...cccccc");
  EXPECT_EQ(t.console.CursorRow(), 12);
  EXPECT_EQ(t.console.CursorCol(), 40);
}

struct HelpCase {
  int kind;
  int r1, c1, r2, c2;
  const char* picture;
  const char* attrs;
};

// The windows with the program's own banner (22 characters) and contact line (49), so 59
// columns wide. Headings show without their "@" in yellow on cyan; "[ Ok ]" is grey on black.
const HelpCase kHelp[] = {
    {1, 2, 10, 24, 72,
     "```````````````````````````````````````````````````````````````\n"
     "`                                                           ```\n"
     "`   <====================== Help =======================>   ```\n"
     "`   !                   [VELMORA] v.2.72                !   ```\n"
     "`   {~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~}   ```\n"
     "`   !                          Navigation keys:         !   ```\n"
     "`   !              Start of line/end of line   HOME/END !   ```\n"
     "`   !              Start of file               Ctrl+HOME!   ```\n"
     "`   !              End of file                 Ctrl+END !   ```\n"
     "`   !                           Editor keys:            !   ```\n"
     "`   !              Delete line to clipboard    Ctrl+Y   !   ```\n"
     "`   !              Insert line from clipboard  Shift+INS!   ```\n"
     "`   !              Comment \";\" on/off          INS      !   ```\n"
     "`   !                             F-keys:               !   ```\n"
     "`   !              Sections movement           F2       !   ```\n"
     "`   !              Search                      F7       !   ```\n"
     "`   !              Quit                        F10      !   ```\n"
     "`   {~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~}   ```\n"
     "`   !                      [ Ok ]                       !   ```\n"
     "`   (===================================================)   ```\n"
     "`                                                           ```\n"
     "```````````````````````````````````````````````````````````````\n"
     "```````````````````````````````````````````````````````````````",
     "...............................................................\n"
     ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc...\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".ccccccccccccccccccyyyyyyyyyyyyyyyyyyyyyyyyyyyycccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".ccccccccccccccccccyyyyyyyyyyyyyyyyyyyyyyyyyccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".ccccccccccccccccccyyyyyyyyyyyyyyyyyyyyyycccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccc......cccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     "...sssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.\n"
     "..............................................................."},
    {2, 4, 10, 20, 72,
     "```````````````````````````````````````````````````````````````\n"
     "`                                                           ```\n"
     "`   <====================== Help =======================>   ```\n"
     "`   !                   [VELMORA] v.2.72                !   ```\n"
     "`   {~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~}   ```\n"
     "`   !                       Navigation keys:            !   ```\n"
     "`   !            Start of file               Ctrl+HOME  !   ```\n"
     "`   !            End of file                 Ctrl+END   !   ```\n"
     "`   !                         F-keys:                   !   ```\n"
     "`   !            Search                      F7         !   ```\n"
     "`   !            Quit                        F10        !   ```\n"
     "`   {~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~}   ```\n"
     "`   !                      [ Ok ]                       !   ```\n"
     "`   (===================================================)   ```\n"
     "`                                                           ```\n"
     "```````````````````````````````````````````````````````````````\n"
     "```````````````````````````````````````````````````````````````",
     "...............................................................\n"
     ".ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc...\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccyyyyyyyyyyyyyyyyyyyyyyyyyyyyccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccyyyyyyyyyyyyyyyyyyyyycccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccc......cccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     ".cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccss.\n"
     "...sssssssssssssssssssssssssssssssssssssssssssssssssssssssssss.\n"
     "..............................................................."},
};

TEST(HelpWindow, PicturesWhileOpenAndTheScreenRestoredAfter) {
  for (const HelpCase& c : kHelp) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    DialogProgram t;
    Backdrop(t.console);
    t.console.PushKey(Key{27, 1, false});
    const auto before = t.console.Cells();
    HelpWindow(t.p, c.kind);
    ASSERT_EQ(t.console.at_key.size(), 1u);
    VirtualConsole view;
    testkit::Show(view, t.console.at_key[0]);
    EXPECT_EQ(Readable(view.Picture(c.r1, c.c1, c.r2, c.c2)), c.picture);
    EXPECT_EQ(view.AttrPicture(c.r1, c.c1, c.r2, c.c2, kDialogLegend), c.attrs);
    EXPECT_EQ(t.console.Cells(), before);
  }
}

TEST(HelpWindow, WidthFollowsTheLongestOfBannerAndContactLine) {
  struct Case {
    std::string banner, contact;
    int right;  // last column of the outer panel: 11 + w + 9
  };
  const Case cases[] = {
      {"  POSTRIX ", "Support: 2:5020/4441", 56},            // both short: w = 36, 46 columns
      {"     [VELMORA] v.2.72 ", std::string(49, 'c'), 69},  // 59 columns
      {std::string(40, 'b'), "short", 60},
      {"     [VELMORA] v.2.72 ", "", 56},  // CONTACT with no text
      // A contact line of any length widens the window only to the screen's edge: w = 58.
      {"     [VELMORA] v.2.72 ", std::string(70, 'c'), 78},
  };
  for (const Case& c : cases) {
    DialogProgram t;
    t.p.Banner = c.banner;
    t.p.ContactLine = c.contact;
    t.console.PushKey(Key{13, 28, false});
    HelpWindow(t.p, 1);
    ASSERT_EQ(t.console.at_key.size(), 1u);
    VirtualConsole view;
    testkit::Show(view, t.console.at_key[0]);
    int right = 0;
    for (int col = 1; col <= 80; ++col) {
      if (view.At(3, col).attr == 0x30) right = col;
    }
    EXPECT_EQ(right, c.right) << c.banner << " / " << c.contact;
    EXPECT_EQ(view.At(3, 11).attr, 0x30);
    EXPECT_EQ(view.At(4, c.right + 2).attr, 0x08);  // the shadow follows the panel
  }
}

TEST(HelpWindow, OnlyEnterEscOrF10CloseIt) {
  for (Key close : {Key{13, 28, false}, Key{27, 1, false}, Key{0, 68, false}}) {
    DialogProgram t;
    Backdrop(t.console);
    const auto before = t.console.Cells();
    t.console.TypeAhead(Key{13, 28, false});  // typed before the window opened
    t.console.PushChar('q');
    t.console.PushScan(59);  // F1
    t.console.PushScan(81);  // PgDn
    t.console.PushKey(close);
    HelpWindow(t.p, 2);
    EXPECT_EQ(t.console.at_key.size(), 4u) << int(close.scan);
    EXPECT_EQ(t.console.KeysLeft(), 0u);
    // Still open at the last non-closing key.
    VirtualConsole view;
    testkit::Show(view, t.console.at_key[3]);
    EXPECT_EQ(view.Text(6, 37, 42), " Help ");
    EXPECT_EQ(t.console.Cells(), before);
  }
}

TEST(HelpWindow, WithoutATerminalItClosesAtOnceAndOtherKindsShowNothing) {
  DialogProgram t;
  Backdrop(t.console);
  const auto before = t.console.Cells();
  t.console.SetInteractive(false);
  HelpWindow(t.p, 1);
  EXPECT_TRUE(t.console.at_key.empty());
  EXPECT_EQ(t.console.Cells(), before);
  t.console.SetInteractive(true);
  HelpWindow(t.p, 3);
  HelpWindow(t.p, 0);
  EXPECT_TRUE(t.console.at_key.empty());
  EXPECT_EQ(t.console.Cells(), before);
}

}  // namespace
}  // namespace postrix
