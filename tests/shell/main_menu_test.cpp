#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include "platform/command.h"
#include "platform/error.h"
#include "shell/configuration.h"
#include "testkit/test_program.h"
#include "tests/textui/dialog_fixture.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::TestProgram;

// A program folder with GoldED and NetMail DOS subfolders; GEDRUN carries an argument.
struct MenuFixture : TestProgram {
  MenuFixture() {
    dir.Write("postrix.cfg",
              "GEDPATH golded\r\nGEDRUN ged.exe -Nofx\r\nGEDCONFIG golded.cfg\r\n"
              "DOSMAIL nmail\r\n");
    dir.Write("golded/ged.exe", "");
    dir.Write("golded/golded.cfg", "USERNAME Ivan\r\n");
    dir.Write("nmail/NMSETUP.EXE", "");
    dir.Write("nmail/chatscr.cfg", "");
    LoadConfiguration(p);
  }
  // Runs the menu until it ends (the scripted keys must end with Esc or F10).
  void RunMenu() { EXPECT_THROW(MainMenuLoop(p), ProcessExit) << console.Dump(); }
  // Row of the highlight bar: the row of the list area painted 0x07.
  int HighlightedItem() const {
    for (int item = 1; item <= 13; ++item) {
      if (console.At(7 + item, 13).attr == 0x07) return item;
    }
    return 0;
  }
};

void Down(VirtualConsole& c, int times) {
  for (int i = 0; i < times; ++i) c.PushScan(kKeyDown);
}

TEST(MainMenu, StartsOnItemOneAndEndsOnEscOrF10) {
  for (int key : {int{kKeyF10}, int{kKeyEsc}}) {
    MenuFixture t;
    t.console.PushChar('D');  // letters do nothing
    if (key == kKeyEsc) {
      t.console.PushChar('\x1b');
    } else {
      t.console.PushScan(kKeyF10);
    }
    t.RunMenu();
    EXPECT_EQ(t.console.Text(1, 7, 28), t.p.Banner) << "ended on the exit screen";
    EXPECT_TRUE(t.runner.lines.empty());
  }
}

TEST(MainMenu, OutsideProgramsRunInTheirFolderWithTheirCommandLine) {
  MenuFixture t;
  t.console.PushChar('\r');  // item 1: GoldED
  Down(t.console, 7);        // item 8: the setup program
  t.console.PushChar('\r');
  t.console.PushChar('\x1b');
  t.RunMenu();
  ASSERT_EQ(t.runner.lines.size(), 2u);
  EXPECT_EQ(t.runner.lines[0], "ged.exe -Nofx -Cgolded.cfg");
  EXPECT_EQ(t.runner.folders[0], t.dir.Host("golded"));
  EXPECT_EQ(t.runner.lines[1], "nmsetup.exe");
  EXPECT_EQ(t.runner.folders[1], t.dir.Host("nmail"));
  EXPECT_EQ(t.fs.CurrentDir(), t.dir.path()) << "back in the program folder";
}

// The same through the real command runner: stub programs record the words they receive and
// the folder they run in.
TEST(MainMenu, StubProgramsReceiveTheirCommandLineInTheirFolder) {
  MenuFixture t;
  const std::string stub = "#!/bin/sh\necho \"$(pwd) $*\" >> ../ran.txt\n";
  t.dir.Write("golded/ged.exe", stub);
  t.dir.Write("nmail/NMSETUP.EXE", stub);
  std::filesystem::permissions(t.dir.Host("golded/ged.exe"), std::filesystem::perms::owner_all);
  std::filesystem::permissions(t.dir.Host("nmail/NMSETUP.EXE"), std::filesystem::perms::owner_all);
  HostCommandRunner runner(t.fs, t.console);
  Program p(t.console, t.fs, runner, t.clock, t.env);
  LoadConfiguration(p);
  t.console.PushChar('\r');
  Down(t.console, 7);
  t.console.PushChar('\r');
  t.console.PushChar('\x1b');
  EXPECT_THROW(MainMenuLoop(p), ProcessExit);
  EXPECT_EQ(t.dir.Read("ran.txt"),
            t.dir.Host("golded") + " -Nofx -Cgolded.cfg\n" + t.dir.Host("nmail") + " \n");
  EXPECT_EQ(t.fs.CurrentDir(), t.dir.path());
  EXPECT_EQ(t.console.handovers(), 2) << "each outside program gets the terminal";
}

TEST(MainMenu, MissingProgramShowsTheBoxesAndRunsNothing) {
  MenuFixture t;
  std::filesystem::remove(t.dir.Host("golded/ged.exe"));
  t.console.PushChar('\r');
  t.console.PushChar('\r');  // closes "Can't find the file"
  t.console.PushChar('\x1b');
  t.RunMenu();
  EXPECT_TRUE(t.runner.lines.empty());
}

TEST(MainMenu, SelectionIsKeptExceptAfterTheExchange) {
  struct Case {
    int item;
    int reopened_on;
  } cases[] = {{4, 4}, {3, 3}, {9, 9}, {2, 1}};
  for (const Case& c : cases) {
    // Choose the item, then stop on the reopened menu (the script runs out there).
    MenuFixture t;
    Down(t.console, c.item - 1);
    t.console.PushChar('\r');
    // The fixture's folder is not ready for an exchange: Enter closes the box of the check
    // that refuses it.
    if (c.item == 2) t.console.PushChar('\r');
    if (c.item == 3 || c.item == 9) t.console.PushChar('\x1b');  // leaves the editor
    EXPECT_THROW(MainMenuLoop(t.p), ScriptExhausted);
    EXPECT_EQ(t.HighlightedItem(), c.reopened_on) << "item " << c.item;
  }
}

TEST(MainMenu, EditingPostrixCfgReloadsTheConfiguration) {
  MenuFixture t;
  Down(t.console, 2);
  t.dir.Write("postrix.cfg", "CONNECTION local\r\n");
  t.console.PushChar('\r');
  t.console.PushChar('\x1b');  // leaves the editor
  t.console.PushChar('\x1b');
  t.RunMenu();
  EXPECT_EQ(t.p.settings.ConnectionScript, "_local.bat");
}

TEST(MainMenu, PostrixCfgThatCannotBeLoadedLeavesTheSettingsAndTheMenu) {
  MenuFixture t;
  const std::string dosmail = t.p.settings.DOSMAIL;
  std::filesystem::remove(t.dir.Host("postrix.cfg"));
  Down(t.console, 2);
  t.console.PushChar('\r');
  t.console.PushChar('\r');  // closes "Can't read the file"
  EXPECT_THROW(MainMenuLoop(t.p), ScriptExhausted) << "the menu is back, the program runs on";
  EXPECT_EQ(t.HighlightedItem(), 3);
  EXPECT_EQ(t.p.settings.DOSMAIL, dosmail);
}

struct FileItem {
  int item;
  std::string file;     // the file it opens, in the program folder
  std::string row1;     // row 1 of the editor or viewer on that file
  std::string missing;  // the file whose absence stops it (named in the box)
};

// Each item that opens a file opens its own in the editor or the viewer; without its file the
// existence check says so and nothing opens.
TEST(MainMenu, FileItemsOpenTheirFiles) {
  const FileItem items[] = {
      {5, "nmail/email.log", "View: email.log", "email.log"},
      {6, "work/address.lst", "Edit: address.lst", "gedcomp.exe"},
      {7, "golded/golded.cfg", "Edit: golded.cfg", "golded.cfg"},
      {9, "nmail/chatscr.cfg", "Edit: chatscr.cfg", "chatscr.cfg"},
      {10, "nmail/pppdrc.cfg", "Edit: pppdrc.cfg", "pppdrc.cfg"},
      {11, "nmail/_modem.bat", "Edit: _modem.bat", "_modem.bat"},
      {12, "nmail/_local.bat", "Edit: _local.bat", "_local.bat"},
      {13, "nmail/wattmp.cfg", "Edit: wattmp.cfg", "wattmp.cfg"},
  };
  for (const FileItem& c : items) {
    for (bool present : {true, false}) {
      testkit::DialogProgram t;
      t.dir.Write("postrix.cfg",
                  "GEDPATH golded\r\nGEDRUN ged.exe\r\nGEDCONFIG golded.cfg\r\n"
                  "GEDCOMPILE gedcomp.exe\r\nDOSMAIL nmail\r\n");
      t.dir.Write("golded/golded.cfg", "USERNAME Ivan\r\n");
      t.dir.Write("golded/gedcomp.exe", "");
      t.dir.Write(c.file, "the text of " + c.file + "\r\n");
      t.dir.Write("nmail/wattcp.cfg", "a file of that name is not the one opened\r\n");
      LoadConfiguration(t.p);
      std::filesystem::path gone = c.missing == "gedcomp.exe" ? "golded/gedcomp.exe" : c.file;
      if (!present) std::filesystem::remove(t.dir.Host(gone.string()));
      Down(t.console, c.item - 1);
      t.console.PushChar('\r');
      t.console.PushChar(present ? '\x1b' : '\r');  // leaves the editor or viewer, or the box
      EXPECT_THROW(MainMenuLoop(t.p), ScriptExhausted) << t.console.Dump();
      ASSERT_EQ(t.console.at_key.size(), static_cast<std::size_t>(c.item + 2)) << c.item;
      VirtualConsole shown;
      testkit::Show(shown, t.console.at_key[c.item]);
      if (present) {
        EXPECT_EQ(shown.Text(1, 1, static_cast<int>(c.row1.size())), c.row1) << c.item;
        EXPECT_EQ(shown.Text(2, 1, 12 + static_cast<int>(c.file.size())), "the text of " + c.file)
            << c.item;
      } else {
        EXPECT_EQ(shown.Text(12, 31, 49), "Can't find the file") << c.item << shown.Dump();
        EXPECT_NE(shown.RowText(13).find(c.missing), std::string::npos) << c.item;
      }
      EXPECT_EQ(t.console.At(7 + c.item, 13).attr, 0x07) << c.item << ": the menu reopens on it";
    }
  }
}

}  // namespace
}  // namespace postrix
