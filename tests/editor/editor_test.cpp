#include "editor/editor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/textui/dialog_fixture.h"
#include "tests/textui/key_script.h"
#include "textui/help.h"
#include "textui/keys.h"
#include "textui/screen.h"

namespace postrix {
namespace {

using testkit::Press;
// Frame characters as the glyphs they show.
std::string Glyphs(const std::string& cp866) {
  return static_cast<std::string (*)(const std::string&)>(&testkit::Readable)(cp866);
}

std::string Dos(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Keys in a table: a positive number is a key code, a text is typed as characters.
struct K {
  K(int code) : code(code) {}  // NOLINT: a key code reads best bare in a table
  K(const char* text) : text(text) {}
  int code = -1;
  std::string text;
  bool paste = false;  // the text comes as the terminal's bracketed paste
};
// Text pasted (bracketed paste), not typed.
K Pasted(const char* text) {
  K k(text);
  k.paste = true;
  return k;
}

struct EditorTest : ::testing::Test {
  testkit::DialogProgram t;
  LineBuffer lines;
  SectionList sections;
  VirtualConsole shown;

  void Write(const std::vector<std::string>& file) { t.dir.Write("work/test.cfg", Dos(file)); }
  void Keys(const std::vector<K>& keys) {
    for (const K& k : keys) {
      if (k.code >= 0) {
        Press(t.console, k.code);
      } else if (k.paste) {
        t.console.Paste(k.text);
      } else {
        t.console.PushChars(k.text);
      }
    }
  }
  // Loads the file, shows the menu's background and edits with the keys, which must close the
  // editor.
  void Edit(const std::vector<K>& keys) {
    ASSERT_EQ(LoadVC(t.p, "work\\test.cfg", lines, sections), -1);
    KeyBar(t.p, "POSTRIX: Main menu");
    Keys(keys);
    EditVC(t.p, "work\\test.cfg", lines, sections);
    EXPECT_EQ(t.console.KeysLeft(), 0u) << t.console.Dump();
  }
  // The screen as it was when the k-th key (from 0; negative from the end) was asked for.
  const VirtualConsole& AtKey(int k) {
    int n = static_cast<int>(t.console.at_key.size());
    testkit::Show(shown, t.console.at_key.at(k < 0 ? n + k : k));
    return shown;
  }
  std::vector<std::string> Stored(int count) const {
    std::vector<std::string> out;
    for (int k = 1; k <= count; ++k) {
      std::string l = lines.Line(k);
      out.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
    }
    return out;
  }
  std::string File() const { return t.dir.Read("work/test.cfg"); }
};

// Leaving after changes: the save question, then its second button.
const std::vector<K> kDontSave = {kKeyEsc, kKeyRight, kKeyEnter};
const std::vector<K> kSave = {kKeyEsc, kKeyEnter};

std::vector<K> Then(std::vector<K> a, const std::vector<K>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct LineCase {
  const char* why;
  std::vector<std::string> file;
  std::vector<K> keys;            // then Esc and " Don't save "
  std::vector<std::string> text;  // the first lines of the buffer afterwards
  int count;                      // lines in the buffer afterwards
  int beeps = 0;
};

TEST_F(EditorTest, LineOperations) {
  const std::string eighty = std::string(40, 'a') + std::string(40, 'b');
  const LineCase cases[] = {
      // Pasted text lands as if typed, its line ends breaking the line.
      {"a three-line paste lands whole above the line it was pasted into",
       {"tail"},
       {Pasted("one\ntwo\nthree\n")},
       {"one", "two", "three", "tail"},
       26},
      {"a paste with CR LF and CR line ends splits at each and joins its last line on",
       {"x"},
       {Pasted("a\r\nb\rc")},
       {"a", "b", "cx"},
       25},
      {"a pasted tab is eight blanks, as the loader reads one",
       {""},
       {Pasted("a\tb")},
       {"a        b"},
       23},
      {"pasted text past column 80 is refused with the beep typing gives",
       {std::string(78, 'z')},
       {kKeyEnd, Pasted("abcd")},
       {std::string(78, 'z') + "ad"},
       23,
       1},
      {"typed the same, the same refusal",
       {std::string(78, 'z')},
       {kKeyEnd, "abcd"},
       {std::string(78, 'z') + "ad"},
       23,
       1},
      {"Enter at column 1 pushes the whole line down",
       {"one", "two"},
       {kKeyEnter, "x"},
       {"", "xone", "two"},
       24},
      {"Enter after the last character opens an empty line below",
       {"one", "two"},
       {kKeyEnd, kKeyEnter, "x"},
       {"one", "x", "two"},
       24},
      {"Enter in the middle of an 80-character line splits it without losing a character",
       {eighty},
       Then(std::vector<K>(40, kKeyRight), {kKeyEnter}),
       {std::string(40, 'a'), std::string(40, 'b')},
       24},
      {"Enter on the 80th character opens a line below",
       {eighty},
       {kKeyEnd, kKeyEnter},
       {eighty, ""},
       24},
      {"Del after the end joins the next line at the cursor, blanks between included",
       {"ab", "cd", "ef"},
       {kKeyEnd, "   ", kKeyDel},
       {"ab   cd", "ef", ""},
       23},
      {"a join longer than 80 characters beeps and changes nothing",
       {std::string(70, 'x'), std::string(20, 'y')},
       {kKeyEnd, kKeyDel},
       {std::string(70, 'x'), std::string(20, 'y')},
       23,
       1},
      {"Ctrl+Y in a short file keeps 23 lines, the last one blank",
       {"1", "2", "3"},
       {kKeyCtrlY},
       {"2", "3", ""},
       23},
      {"Ctrl+Y keeps the cursor's column on the line that moves up",
       {"ab", "cdef"},
       {kKeyEnd, kKeyCtrlY, "x"},
       {"cdxef", ""},
       23},
      {"Shift+Ins inserts the line cut last on the cursor's line",
       {"1", "2", "3"},
       {kKeyCtrlY, kKeyDown, kKeyDown, kKeyShiftIns},
       {"2", "3", "1", ""},
       24},
      {"Ctrl+U inserts the clipboard as Shift+Ins does, again and again",
       {"1", "2"},
       {kKeyCtrlY, kKeyCtrlU, kKeyCtrlU},
       {"1", "1", "2"},
       25},
      {"Shift+Ins before any Ctrl+Y inserts a blank line",
       {"1", "2"},
       {kKeyShiftIns},
       {"", "1", "2"},
       24},
      {"Ins on a line beginning with ; removes it",
       {";comment", "x"},
       {kKeyIns},
       {"comment", "x"},
       23},
      {"Ins on a full line puts ; in front and loses the last character",
       {eighty},
       {kKeyIns},
       {";" + eighty.substr(0, 79)},
       23},
      {"Backspace at column 1 does not join the line above",
       {"ab", "cd"},
       {kKeyDown, kKeyBackspace},
       {"ab", "cd"},
       23},
  };
  for (const LineCase& c : cases) {
    t.p.Clipboard.clear();
    t.console.at_key.clear();
    Write(c.file);
    int beeps = t.console.beeps();
    Edit(Then(c.keys, c.text == c.file ? std::vector<K>{kKeyEsc} : kDontSave));
    EXPECT_EQ(Stored(static_cast<int>(c.text.size())), c.text) << c.why;
    EXPECT_EQ(lines.Count(), c.count) << c.why;
    EXPECT_EQ(t.console.beeps() - beeps, c.beeps) << c.why;
    EXPECT_EQ(File(), Dos(c.file)) << c.why << ": not saved";
  }
}

TEST_F(EditorTest, MovesAndScrollsOverALongText) {
  std::vector<std::string> file;
  for (int k = 1; k <= 100; ++k) file.push_back("line " + std::to_string(k));
  Write(file);
  struct Move {
    std::vector<K> keys;
    int top;   // the line on the first text row
    int line;  // the cursor's line, as the status row shows it
  };
  const Move moves[] = {
      {{}, 1, 1},
      {std::vector<K>(22, kKeyDown), 1, 23},
      {{kKeyDown}, 2, 24},
      {{kKeyPgDn}, 24, 46},
      {{kKeyCtrlEnd}, 78, 100},
      {{kKeyDown}, 78, 100},
      {{kKeyPgUp}, 56, 56},
      {{kKeyCtrlHome}, 1, 1},
      {{kKeyUp}, 1, 1},
      {{kKeyCtrlHome}, 1, 1},
  };
  std::vector<K> keys;
  std::vector<int> at;  // index of the key read after each move
  for (const Move& m : moves) {
    keys.insert(keys.end(), m.keys.begin(), m.keys.end());
    at.push_back(static_cast<int>(keys.size()));
  }
  keys.push_back(kKeyEsc);
  Edit(keys);
  for (std::size_t i = 0; i < at.size(); ++i) {
    const VirtualConsole& s = AtKey(at[i]);
    EXPECT_EQ(s.Text(2, 1, 10),
              LineBuffer::Fit("line " + std::to_string(moves[i].top)).substr(0, 10))
        << "move " << i;
    EXPECT_EQ(s.Text(1, 42, 50), Mid("Line " + std::to_string(moves[i].line) + "    ", 1, 9))
        << "move " << i;
  }
}

TEST_F(EditorTest, StatusRowAndTextColours) {
  Write({"USERNAME Ivan ; the name", "; a comment"});
  Edit({"x", kKeyRight, kKeyEsc, kKeyRight, kKeyEnter});
  const VirtualConsole& opened = AtKey(0);
  EXPECT_EQ(opened.RowText(1),
            "Edit: test.cfg                           Line 1     Col 1    409.440 Free       ");
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(opened.At(1, c).attr, 0x30) << "status row " << c;
  EXPECT_EQ(opened.At(2, 1).attr, 0x1E);
  EXPECT_EQ(opened.At(2, 15).attr, 0x1B) << "from the ; on";
  EXPECT_EQ(opened.At(3, 1).attr, 0x1B);
  EXPECT_EQ(opened.At(5, 1).attr, 0x1E) << "the blank lines added to fill the screen";
  EXPECT_EQ(opened.Text(25, 1, 15), "1Help   2      ") << "no sections: no Sect.";
  const VirtualConsole& typed = AtKey(2);
  EXPECT_EQ(typed.Text(1, 39, 60), "*  Line 1     Col 3   ");
}

TEST_F(EditorTest, TheSaveQuestionAndItsThreeAnswers) {
  Write({"abc"});
  // Continue editing (also Esc in the box) returns to the same line and column.
  Edit({kKeyDown, kKeyDown, "xy", kKeyEsc, kKeyEsc, "z", kKeyEsc, kKeyRight, kKeyRight, kKeyEnter,
        "w", kKeyEsc, kKeyRight, kKeyEnter});
  EXPECT_EQ(Stored(3), (std::vector<std::string>{"abc", "", "xyzw"}));
  EXPECT_EQ(File(), Dos({"abc"}));
  const VirtualConsole& question = AtKey(5);
  EXPECT_EQ(Glyphs(question.Picture(6, 16, 12, 67)),
            "                                                    \n"
            "   ╔══════════════════ Edit ══════════════════╗     \n"
            "   ║ You've made changes since the last save. ║     \n"
            "   ║   Save   Don't save   Continue editing   ║     \n"
            "   ╚══════════════════════════════════════════╝     \n"
            "                                                    \n"
            "                                                    ")
      << question.Dump();
}

TEST_F(EditorTest, SavingWritesEveryLineWithoutTrailingBlanks) {
  Write({"one", "two  ", "three", "four", "five"});
  Edit(Then({kKeyEnd, "!"}, kSave));
  std::vector<std::string> expected = {"one!", "two", "three", "four", "five"};
  expected.resize(23);  // the blank lines that filled the screen are written too
  EXPECT_EQ(File(), Dos(expected));
  EXPECT_FALSE(t.dir.Exists("work/test.$$$")) << "no temporary file is left";
}

TEST_F(EditorTest, SavingSplitEightyCharacterLineKeepsEveryCharacter) {
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += static_cast<char>('0' + i % 10);
  Write({eighty});
  Edit(Then(Then(std::vector<K>(33, kKeyRight), {kKeyEnter}), kSave));
  std::vector<std::string> expected = {eighty.substr(0, 33), eighty.substr(33)};
  expected.resize(24);
  EXPECT_EQ(File(), Dos(expected));
}

struct CutCase {
  const char* why;
  std::vector<K> keys;  // after the save question's " Save "
  bool asked;           // the cut-lines question came up
  std::string line2;    // the file's second line afterwards
};

TEST_F(EditorTest, ALineTheLoaderCutIsAnnouncedBeforeTheSave) {
  const std::string long_line = std::string(80, 'L') + "-tail of the line";
  const CutCase cases[] = {
      {"Save in the question writes the first 80 characters",
       {kKeyEnter},
       true,
       std::string(80, 'L')},
      {"Don't save leaves the file as it was", {kKeyRight, kKeyEnter}, true, long_line},
      {"Continue editing (or Esc) goes back to the text",
       {kKeyEsc, kKeyEsc, kKeyRight, kKeyEnter},
       true,
       long_line},
  };
  for (const CutCase& c : cases) {
    t.console.at_key.clear();
    Write({"first", long_line, "third"});
    Edit(Then({"x", kKeyEsc, kKeyEnter}, c.keys));
    std::string file = File();
    EXPECT_EQ(file.substr(0, file.find("\r\nthird")).substr(file.find("\r\n") + 2), c.line2)
        << c.why;
    EXPECT_EQ(Glyphs(AtKey(3).Picture(7, 19, 11, 62)),
              "╔══════════════════ Edit ══════════════════╗\n"
              "║ Line 2 is longer than 80 characters;     ║\n"
              "║ saving keeps only its first 80.          ║\n"
              "║   Save   Don't save   Continue editing   ║\n"
              "╚══════════════════════════════════════════╝")
        << c.why;
  }
}

TEST_F(EditorTest, CutLinesQuestionCountsTheLinesAndGoesAwayWithThem) {
  const std::string long_line = std::string(100, 'L');
  Write({long_line, "x", long_line});
  Edit(Then({kKeyDown, "x", kKeyEsc, kKeyEnter}, {kKeyEsc, kKeyEsc, kKeyRight, kKeyEnter}));
  EXPECT_EQ(AtKey(4).Text(8, 21, 61), "2 lines (line 1 first) are longer        ");
  EXPECT_EQ(AtKey(4).Text(9, 21, 57), "than 80 characters; saving cuts them.");

  // Deleting the cut lines leaves nothing to warn about.
  t.console.at_key.clear();
  Edit(Then({kKeyCtrlY, kKeyDown, kKeyCtrlY}, kSave));
  std::vector<std::string> expected = {"x"};
  expected.resize(23);
  EXPECT_EQ(File(), Dos(expected));
}

// Fails every write of file contents with `err`, as a full disk does.
class FailWrites : public FaultPlan {
 public:
  explicit FailWrites(int err) : err_(err) {}
  int Before(std::string_view operation, std::string_view) override {
    return operation == "write" ? err_ : 0;
  }

 private:
  int err_;
};

TEST_F(EditorTest, FailedSaveSaysSoAndKeepsTheText) {
  FailWrites full_disk(ENOSPC);
  const struct {
    const char* why;
    bool full;  // the disk is full; otherwise the temporary file cannot be made
  } causes[] = {{"a folder holds the temporary file's name", false}, {"the disk is full", true}};
  for (const auto& c : causes) {
    t.console.at_key.clear();
    Write({"old"});
    if (c.full) {
      std::filesystem::remove(t.dir.Host("work/test.$$$"));
      t.fs.SetFaultPlan(&full_disk);
    } else {
      t.dir.MakeDir("work/test.$$$");
    }
    Edit({"new ", kKeyEsc, kKeyEnter, kKeyEnter, kKeyEsc, kKeyRight, kKeyEnter});
    t.fs.SetFaultPlan(nullptr);
    EXPECT_EQ(AtKey(6).Text(12, 31, 49), "Can't save the file") << c.why;
    EXPECT_EQ(AtKey(6).Text(13, 37, 44), "test.cfg") << c.why;
    EXPECT_EQ(AtKey(7).Text(2, 1, 7), "new old") << c.why << ": back in the editor, the text kept";
    EXPECT_EQ(File(), Dos({"old"})) << c.why;
    EXPECT_EQ(Stored(1), std::vector<std::string>{"new old"}) << c.why;
    if (c.full) {
      EXPECT_FALSE(t.dir.Exists("work/test.$$$")) << "the half-written copy is removed";
    }
  }
}

TEST_F(EditorTest, SectionListOpensOverTheTextAndMovesToTheChosenSection) {
  std::vector<std::string> file = {"; header", "", ""};
  for (const char* name : {"Modem", "Network", "Mail"}) {
    file.push_back(std::string("; === ") + name + " ===");
    for (int i = 0; i < 15; ++i) file.push_back(std::string(name) + " setting");
  }
  Write(file);  // sections on lines 4, 20 and 36 of 51
  Edit({kKeyEsc, kKeyF2, kKeyDown, kKeyEnter, kKeyF2, kKeyDown, kKeyEnter, kKeyEsc});
  const VirtualConsole& list = AtKey(0);
  EXPECT_EQ(Glyphs(list.Picture(4, 13, 9, 67)),
            "╔══════════════════════ Sections ═════════════════════╗\n"
            "║                    [VELMORA] v.2.72                 ║\n"
            "║  Support: postrix@gate.fidonet.example 2:5020/4441  ║\n"
            "╟─────────────────────────────────────────────────────╢\n"
            "║  Modem                                       4      ║\n"
            "║  Network                                    20      ║")
      << list.Dump();
  EXPECT_EQ(list.Text(10, 16, 60), "Mail                                       36");
  EXPECT_EQ(list.At(8, 16).attr, 0x07) << "the first section highlighted";
  EXPECT_EQ(list.Text(25, 10, 14), "Sect.");
  EXPECT_EQ(list.Text(2, 1, 8), "; header") << "the text is drawn under the list";

  EXPECT_EQ(AtKey(1).Text(1, 42, 50), "Line 1   ") << "Esc in the list leaves the cursor on line 1";
  const VirtualConsole& moved = AtKey(4);
  EXPECT_EQ(moved.Text(2, 1, 17), "; === Network ===");
  EXPECT_EQ(moved.Text(1, 42, 50), "Line 20  ");
  const VirtualConsole& last = AtKey(7);
  EXPECT_EQ(last.Text(2, 1, 15), "Network setting") << "the last page ends the text";
  EXPECT_EQ(last.Text(9, 1, 14), "; === Mail ===");
  EXPECT_EQ(last.Text(1, 42, 50), "Line 36  ") << "the cursor on the section's header";
}

TEST_F(EditorTest, SingleSectionOffersNoList) {
  Write({"", "", "", "=== Only ===", "x"});
  Edit({kKeyF2, kKeyEsc});
  EXPECT_EQ(t.console.at_key.size(), 2u) << "F2 opened nothing";
  EXPECT_EQ(AtKey(0).Text(25, 10, 14), "     ");
}

TEST_F(EditorTest, SearchMovesToTheNextMatchAndWrapsAround) {
  std::vector<std::string> file = {"find me here"};
  for (int k = 2; k <= 60; ++k) file.push_back("line " + std::to_string(k));
  Write(file);
  const std::vector<K> clear2(2, kKeyDel), clear6(6, kKeyDel);  // empties the prompt's field
  Edit(Then(Then(Then({kKeyF7, "ME", kKeyEnter, "X", kKeyDown, kKeyF7}, clear2),
                 Then({"line 5", kKeyEnter, kKeyF7, kKeyEnter, kKeyF7}, clear6)),
            Then({"absent", kKeyEnter, kKeyEnter}, kDontSave)));
  // "me" occurs only in line 1, the cursor's line: found after wrapping around.
  EXPECT_EQ(AtKey(4).Text(1, 42, 60), "Line 1     Col 6   ");
  EXPECT_EQ(Stored(1), std::vector<std::string>{"find Xme here"});
  EXPECT_EQ(AtKey(16).Text(2, 1, 7), "line 5 ") << "the next match after line 2";
  const VirtualConsole& again = AtKey(18);
  EXPECT_EQ(again.Text(1, 42, 50), "Line 50  ") << "the same text again moves on";
  EXPECT_EQ(again.Text(2, 1, 7), "line 38") << "a match on the last page: the page ends the text";
  EXPECT_EQ(AtKey(32).Text(12, 28, 52), "Could not find the string");
  EXPECT_EQ(AtKey(33).Text(1, 42, 50), "Line 50  ") << "nothing moved";
  EXPECT_EQ(AtKey(33).Text(12, 1, 7), "line 48") << "the screen under the box is back";
}

}  // namespace
}  // namespace postrix
