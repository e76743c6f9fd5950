#include "shell/address_book.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/configuration.h"
#include "tests/textui/dialog_fixture.h"
#include "tests/textui/key_script.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::Press;

std::string Name38(const std::string& name) {
  std::string out = name;
  out.resize(38, ' ');
  return out;
}

struct TidyCase {
  const char* why;
  std::string line;         // one line of address.lst
  std::string address_lst;  // what the tidied book holds for it
  std::string golded_lst;   // its line in golded.lst
};

TEST(TidyAddressBook, EachKindOfLine) {
  const std::string gate = "2:5020/4441";
  const TidyCase cases[] = {
      {"a name, an e-mail address and a FidoNet address",
       "Sergey Ivanov <sergey@example.org> 1:2/3", "Sergey Ivanov <sergey@example.org> 1:2/3\r\n",
       Name38("Sergey Ivanov") + "  1:2/3\r\n"},
      {"nothing after > gives the gate address", "Mail Robot <robot@example.net>",
       "Mail Robot <robot@example.net>\r\n", Name38("Mail Robot") + "  2:5020/4441\r\n"},
      {"blanks around the name and the FidoNet address do not count",
       "   Olga   <olga@example.ru>    2:5020/1.5   ",
       "Olga   <olga@example.ru>    2:5020/1.5   \r\n", Name38("Olga") + "  2:5020/1.5\r\n"},
      {"a name of 40 characters keeps its first 38",
       std::string(40, 'N') + " <n@example.org> 1:1/1",
       std::string(40, 'N') + " <n@example.org> 1:1/1\r\n", std::string(38, 'N') + "  1:1/1\r\n"},
      {"a remark stays and is not exported", "; remark <a@b> 1:2/3", "; remark <a@b> 1:2/3\r\n",
       ""},
      {"a remark after leading blanks too", "  ; remark <a@b>", "; remark <a@b>\r\n", ""},
      {"< without > after it stays and is not exported", "Broken <broken@example.org",
       "Broken <broken@example.org\r\n", ""},
      {"> before < only", "Odd > x < y", "Odd > x < y\r\n", ""},
      {"a line without < is carried along", "just text", "just text\r\n", ""},
      {"commas and quotation marks stay on one line", "\"Petrov, Ivan\" <ivan@example.org>",
       "\"Petrov, Ivan\" <ivan@example.org>\r\n", Name38("\"Petrov, Ivan\"") + "  2:5020/4441\r\n"},
      {"a blank line disappears", "", "", ""},
      {"a line of blanks disappears", "     ", "", ""},
  };
  for (const TidyCase& c : cases) {
    AddressBookFiles files = TidyAddressBook(c.line + "\r\n", gate);
    EXPECT_EQ(files.address_lst, c.address_lst) << c.why;
    EXPECT_EQ(files.golded_lst, c.golded_lst) << c.why;
  }
  AddressBookFiles unix_ends = TidyAddressBook("Olga <o@example.ru>\n\nOleg <g@x> 1:2/3\n", gate);
  EXPECT_EQ(unix_ends.address_lst, "Olga <o@example.ru>\r\nOleg <g@x> 1:2/3\r\n")
      << "a book ended by LF alone is tidied line by line";
  EXPECT_EQ(unix_ends.golded_lst,
            Name38("Olga") + "  2:5020/4441\r\n" + Name38("Oleg") + "  1:2/3\r\n");
  AddressBookFiles empty = TidyAddressBook("", gate);
  EXPECT_EQ(empty.address_lst, "");
  EXPECT_EQ(empty.golded_lst, "");
}

// A program folder with GoldED's folder and compile program, and an address book.
struct AddressBookTest : ::testing::Test {
  testkit::DialogProgram t;
  const std::string book = "; my book\r\n\r\n  Sergey <s@example.org> 1:2/3\r\nRobot <r@x>\r\n";

  AddressBookTest() {
    t.dir.Write("postrix.cfg",
                "GEDPATH golded\r\nGEDRUN ged.exe\r\nGEDCONFIG golded.cfg\r\n"
                "GEDCOMPILE gedcomp.exe\r\nDOSMAIL nmail\r\n");
    t.dir.Write("golded/golded.cfg", "USERNAME Ivan\r\n");
    t.dir.Write("golded/gedcomp.exe", "");
    t.dir.Write("work/ADDRESS.LST", book);
    LoadConfiguration(t.p);
  }
};

TEST_F(AddressBookTest, LeavingWithoutSavingStillTidiesExportsAndCompiles) {
  int compiled_at_wait = -1;
  std::string screen_while_compiling;
  t.runner.action = [&](const std::string&) {
    compiled_at_wait = t.clock.waits();
    screen_while_compiling = t.console.RowAttrs(1) + t.console.RowText(1);
  };
  Press(t.console, kKeyDown);
  t.console.PushChars("x");  // a change, not saved
  Press(t.console, kKeyEsc);
  Press(t.console, kKeyRight);
  Press(t.console, kKeyEnter);  // " Don't save "
  ExportAddressBook(t.p);

  EXPECT_EQ(t.dir.Read("work/ADDRESS.LST"),
            "; my book\r\nSergey <s@example.org> 1:2/3\r\nRobot <r@x>\r\n")
      << "blank lines and leading blanks gone, the name as it was";
  EXPECT_FALSE(t.dir.Exists("work/address.tmp"));
  EXPECT_EQ(t.dir.Read("golded/golded.lst"),
            Name38("Sergey") + "  1:2/3\r\n" + Name38("Robot") + "  2:5020/4441\r\n");
  ASSERT_EQ(t.runner.lines, std::vector<std::string>{"gedcomp.exe -c -f golded.cfg"});
  EXPECT_EQ(std::filesystem::path(t.runner.folders[0]).filename(), "golded");
  EXPECT_EQ(t.fs.CurrentDir(), t.dir.path()) << "back in the program folder";
  EXPECT_EQ(compiled_at_wait, 0);
  EXPECT_EQ(t.clock.waits(), 1) << "the compile program's output stays up for a second";
  std::string cleared;
  for (int c = 0; c < 80; ++c) cleared += "1B";
  EXPECT_EQ(screen_while_compiling, cleared + std::string(80, ' '))
      << "a clear screen in light cyan on blue for its output";
  EXPECT_EQ(t.console.Text(1, 1, 17), "Edit: address.lst") << "the screen before it is back";
}

TEST_F(AddressBookTest, ASavedEditIsWhatGetsExported) {
  for (int i = 0; i < 4; ++i) Press(t.console, kKeyDown);
  t.console.PushChars("New Friend <nf@example.org> 2:5020/9");
  Press(t.console, kKeyEsc);
  Press(t.console, kKeyEnter);  // " Save "
  ExportAddressBook(t.p);
  std::string golded = t.dir.Read("golded/golded.lst");
  EXPECT_NE(golded.find(Name38("New Friend") + "  2:5020/9\r\n"), std::string::npos) << golded;
  EXPECT_EQ(t.dir.Read("work/ADDRESS.LST").find("\r\n\r\n"), std::string::npos)
      << "the blank lines the editor added are tidied away";
}

TEST_F(AddressBookTest, WithoutTheCompileProgramNothingIsOpenedOrChanged) {
  std::filesystem::remove(t.dir.Host("golded/gedcomp.exe"));
  Press(t.console, kKeyEnter);  // closes "Can't find the file"
  ExportAddressBook(t.p);
  ASSERT_EQ(t.console.at_key.size(), 1u);
  VirtualConsole shown;
  testkit::Show(shown, t.console.at_key[0]);
  EXPECT_EQ(shown.Text(12, 31, 49), "Can't find the file");
  EXPECT_EQ(shown.Text(13, 36, 46), "gedcomp.exe");
  EXPECT_EQ(shown.Text(8, 34, 46), "Searching for") << "the search note stays under it";
  EXPECT_EQ(t.dir.Read("work/ADDRESS.LST"), book);
  EXPECT_FALSE(t.dir.Exists("golded/golded.lst"));
  EXPECT_TRUE(t.runner.lines.empty());
}

TEST_F(AddressBookTest, WithoutTheAddressBookNothingIsWritten) {
  std::filesystem::remove(t.dir.Host("work/ADDRESS.LST"));
  Press(t.console, kKeyEnter);  // closes "Can't read the file"
  ExportAddressBook(t.p);
  VirtualConsole shown;
  testkit::Show(shown, t.console.at_key.at(0));
  EXPECT_EQ(shown.Text(12, 31, 49), "Can't read the file");
  EXPECT_FALSE(t.dir.Exists("golded/golded.lst"));
  EXPECT_FALSE(t.dir.Exists("work/address.lst"));
  EXPECT_TRUE(t.runner.lines.empty());
}

TEST_F(AddressBookTest, AFailedWriteIsReportedAndTheBookStaysWhole) {
  t.dir.MakeDir("work/address.tmp");  // the tidied copy cannot be written
  Press(t.console, kKeyEsc);          // leaves the editor
  Press(t.console, kKeyEnter);        // closes "Can't save the file"
  ExportAddressBook(t.p);
  VirtualConsole shown;
  testkit::Show(shown, t.console.at_key.at(1));
  EXPECT_EQ(shown.Text(12, 31, 49), "Can't save the file");
  EXPECT_EQ(shown.Text(13, 36, 46), "address.lst");
  EXPECT_EQ(t.dir.Read("work/ADDRESS.LST"), book);
  EXPECT_TRUE(t.runner.lines.empty()) << "the compile program is not run on a half export";
}

}  // namespace
}  // namespace postrix
