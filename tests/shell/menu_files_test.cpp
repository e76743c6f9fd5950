// The main-menu items that open a file: the log viewer, the editor and the address book.
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "shell/configuration.h"
#include "shell/main_menu.h"
#include "tests/textui/dialog_fixture.h"
#include "tests/textui/key_script.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::Press;

// A program folder whose NetMail DOS folder holds a log of 300 lines.
struct MenuFiles : testkit::DialogProgram {
  MenuFiles() {
    dir.Write(
        "postrix.cfg",
        "GEDPATH golded\r\nGEDRUN ged.exe\r\nGEDCONFIG golded.cfg\r\nGEDCOMPILE gedcomp.exe\r\n"
        "DOSMAIL nmail\r\nCONNECTION local\r\n");
    dir.Write("golded/golded.cfg", "USERNAME Ivan\r\nADDRESS 2:5020/4441.12\r\n");
    std::string log;
    for (int k = 1; k <= 300; ++k) log += "12-22-2026 10:00:01 entry " + std::to_string(k) + "\r\n";
    dir.Write("nmail/email.log", log);
    LoadConfiguration(p);
  }
  void Choose(int item) {
    for (int i = 1; i < item; ++i) Press(console, kKeyDown);
    Press(console, kKeyEnter);
  }
  // Runs the menu; the keys must end with the menu's own Esc.
  void Run() { EXPECT_THROW(MainMenuLoop(p), ProcessExit) << console.Dump(); }
  VirtualConsole shown;
  // The screen as it was when the k-th key (from 0) was asked for.
  const VirtualConsole& AtKey(std::size_t k) {
    testkit::Show(shown, console.at_key.at(k));
    return shown;
  }
};

TEST(MenuFiles, ItemFiveViewsTheLogAndComesBackToTheMenu) {
  MenuFiles t;
  t.Choose(5);
  Press(t.console, kKeyEnd);
  Press(t.console, kKeyEsc);  // leaves the viewer
  Press(t.console, kKeyEsc);  // leaves the menu
  t.Run();
  const VirtualConsole& viewer = t.AtKey(6);
  EXPECT_EQ(viewer.Text(1, 1, 15), "View: email.log");
  EXPECT_EQ(viewer.Text(1, 63, 80), "300 Lines    100% ");
  EXPECT_EQ(viewer.Text(24, 1, 30), "12-22-2026 10:00:01 entry 300 ");
  EXPECT_EQ(viewer.Text(25, 1, 5), "1Help") << "the menu's key bar stays";
  EXPECT_NE(t.AtKey(7).Text(1, 1, 20).find("Main menu"), std::string::npos) << "the menu again";
}

TEST(MenuFiles, ItemFiveWithoutALogShowsTheBoxes) {
  MenuFiles t;
  std::filesystem::remove(t.dir.Host("nmail/email.log"));
  t.Choose(5);
  Press(t.console, kKeyEnter);  // closes "Can't find the file"
  Press(t.console, kKeyEsc);
  t.Run();
  EXPECT_EQ(t.AtKey(5).Text(12, 31, 49), "Can't find the file");
}

TEST(MenuFiles, EditingTheConnectionLineTakesEffectAtOnce) {
  MenuFiles t;
  t.Choose(3);
  for (int i = 0; i < 5; ++i) Press(t.console, kKeyDown);  // the CONNECTION line
  Press(t.console, kKeyEnd);
  for (int i = 0; i < 5; ++i) Press(t.console, kKeyBackspace);
  t.console.PushChars("modem");
  Press(t.console, kKeyEsc);
  Press(t.console, kKeyEnter);  // " Save "
  Press(t.console, kKeyEsc);
  t.Run();
  EXPECT_EQ(t.p.settings.ConnectionScript, "_modem.bat");
  EXPECT_NE(t.dir.Read("postrix.cfg").find("\r\nCONNECTION modem\r\n"), std::string::npos);
}

TEST(MenuFiles, EachEditItemOpensItsFile) {
  MenuFiles t;
  const struct {
    int item;
    const char* file;  // in the program folder
    const char* shown;
  } cases[] = {
      {7, "golded/golded.cfg", "Edit: golded.cfg"},
      {9, "nmail/chatscr.cfg", "Edit: chatscr.cfg"},
      {10, "nmail/pppdrc.cfg", "Edit: pppdrc.cfg"},
      {11, "nmail/_modem.bat", "Edit: _modem.bat"},
      {12, "nmail/_local.bat", "Edit: _local.bat"},
      {13, "nmail/wattmp.cfg", "Edit: wattmp.cfg"},  // the item reads WATTCP.CFG
  };
  for (const auto& c : cases) {
    t.dir.Write(c.file, "; first line\r\n");
    t.console.at_key.clear();
    t.Choose(c.item);
    Press(t.console, kKeyEsc);  // leaves the editor: nothing changed
    EXPECT_THROW(MainMenuLoop(t.p), ScriptExhausted);
    const VirtualConsole& editor = t.AtKey(static_cast<std::size_t>(c.item));
    EXPECT_EQ(editor.Text(1, 1, 20).substr(0, std::string(c.shown).size()), c.shown) << c.item;
    EXPECT_EQ(editor.Text(2, 1, 12), "; first line") << c.item;
    EXPECT_EQ(t.dir.Read(c.file), "; first line\r\n") << c.item << ": left unchanged";
  }
}

TEST(MenuFiles, ItemSixEditsTheAddressBookAndCompilesTheNameList) {
  MenuFiles t;
  t.dir.Write("golded/gedcomp.exe", "");
  t.dir.Write("work/address.lst", "Robot <r@example.net>\r\n");
  t.Choose(6);
  Press(t.console, kKeyEsc);  // leaves the editor
  Press(t.console, kKeyEsc);
  t.Run();
  EXPECT_EQ(t.AtKey(6).Text(1, 1, 17), "Edit: address.lst");
  EXPECT_EQ(t.runner.lines, std::vector<std::string>{"gedcomp.exe -c -f golded.cfg"});
  EXPECT_TRUE(t.dir.Exists("golded/golded.lst"));
}

}  // namespace
}  // namespace postrix
