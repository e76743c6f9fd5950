#include "textui/file_loading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tests/textui/dialog_fixture.h"
#include "textui/keys.h"

namespace postrix {
namespace {

using testkit::Backdrop;
using testkit::DialogProgram;
using testkit::Readable;

std::string Pad(std::string text, std::size_t width = 80) {
  text.resize(width, ' ');
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The 45-character section entry: the name in 40, the line number right-aligned in 5.
std::string Entry(const std::string& name, int line) {
  std::string number = std::to_string(line);
  return Pad(name, 40) + std::string(5 - number.size(), ' ') + number;
}

struct LoaderTest : ::testing::Test {
  DialogProgram t;
  LineBuffer lines;
  SectionList sections;

  int Load(const std::string& bytes, const std::string& name = "work\\test.cfg") {
    t.dir.Write("work/test.cfg", bytes);
    return LoadVC(t.p, name, lines, sections);
  }
};

struct SectionCase {
  const char* why;
  std::vector<std::string> file;
  std::vector<std::string> sections;
};

TEST_F(LoaderTest, FindsSectionsFromLineFourAndDropsAClosingEnd) {
  const SectionCase cases[] = {
      {"a header on line 3 is not a section, on line 4 it is",
       {"a", "b", "; === Dial ===", "; === Dial ==="},
       {Entry("Dial", 4)}},
      {"the name is the text between the markers, blanks inside kept",
       {"", "", "", "x", ";=== Modem settings === tail"},
       {Entry("Modem settings", 5)}},
      {"a name of 50 characters keeps its first 40",
       {"", "", "", "=== " + std::string(50, 'N') + " ==="},
       {Entry(std::string(40, 'N'), 4)}},
      {"a name must hold at least one character", {"", "", "", "===  ===", "=== ===", "=== x"}, {}},
      {"only the first \"=== \" of a line counts",
       {"", "", "", "=== a === b ==="},
       {Entry("a", 4)}},
      {"a last section containing End (any case) is dropped when there are two or more",
       {"", "", "", "=== Modem ===", "=== Network ===", "=== End of file ==="},
       {Entry("Modem", 4), Entry("Network", 5)}},
      {"End inside a longer word counts too",
       {"", "", "", "=== Modem ===", "=== Sending ==="},
       {Entry("Modem", 4)}},
      {"a file whose only section is End keeps it", {"", "", "", "=== End ==="}, {Entry("End", 4)}},
      {"markers past the 80th character are not seen",
       {"", "", "", std::string(77, ' ') + "=== Far ==="},
       {}},
      {"a line number of three digits is right-aligned",
       [] {
         std::vector<std::string> file(122, "");
         file.push_back("=== Deep ===");
         return file;
       }(),
       {Entry("Deep", 123)}},
  };
  for (const SectionCase& c : cases) {
    ASSERT_EQ(Load(Lines(c.file)), -1) << c.why;
    EXPECT_EQ(sections, c.sections) << c.why;
  }
}

struct EntryCase {
  const char* why;
  std::string file_line;
  std::string entry;
  bool cut;
};

TEST_F(LoaderTest, StoresLinesAsEightyCharacters) {
  const EntryCase cases[] = {
      {"a short line is padded", "abc", Pad("abc"), false},
      {"a line of 100 characters keeps its first 80", std::string(80, 'a') + std::string(20, 'b'),
       std::string(80, 'a'), true},
      {"blanks past the 80th character are no loss", std::string(80, 'a') + "    ",
       std::string(80, 'a'), false},
      {"a tab at column 78 leaves three of its eight blanks", std::string(77, 'x') + "\t",
       std::string(77, 'x') + "   ", false},
      {"a tab pushing text past column 80 cuts it", std::string(75, 'x') + "\tyz",
       std::string(75, 'x') + "     ", true},
      {"each tab is eight blanks wherever it stands", "a\tb\t\tc",
       Pad("a" + std::string(8, ' ') + "b" + std::string(16, ' ') + "c"), false},
      {"NUL bytes go before the line is cut", std::string(79, 'x') + std::string("\0\0y", 3),
       std::string(79, 'x') + "y", false},
      {"a NUL byte takes no column from a tab", std::string("\0\t", 2) + std::string(72, 'x'),
       std::string(8, ' ') + std::string(72, 'x'), false},
  };
  for (const EntryCase& c : cases) {
    ASSERT_EQ(Load(c.file_line + "\r\nnext\r\n"), -1) << c.why;
    ASSERT_EQ(lines.Count(), 2) << c.why;
    EXPECT_EQ(lines.Line(1), c.entry) << c.why;
    EXPECT_EQ(lines.Cut(1), c.cut) << c.why;
    EXPECT_EQ(lines.CutLines(), c.cut ? std::vector<int>{1} : std::vector<int>{}) << c.why;
  }
}

TEST_F(LoaderTest, LinesEndAtCrLfCrOrLf) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},                                          // an empty file: no lines, no sections
      {"a", {"a"}},                                      // the end of the file ends the last line
      {"a\r\n", {"a"}},                                  // a final line end adds no line
      {"a\r\n\r\n", {"a", ""}},                          // an empty last line
      {"a\rb\r\nc", {"a", "b", "c"}},                    // CR alone ends a line
      {"#!/bin/sh\necho x\n", {"#!/bin/sh", "echo x"}},  // a script ended by LF alone
      {"a\n\nb", {"a", "", "b"}},                        // LF LF is an empty line between
      {"a\r\n\nb\n\r", {"a", "", "b", ""}},  // LF after CR LF, CR after LF: line ends too
      {std::string("a\0b\r\n", 5), {"ab"}},  // NUL bytes are dropped
      // Line ends far into a long file and past a long line are found all the same.
      {std::string(300, 'a') + "\rb\n" + std::string(200, 'c') + "\r\n\nd",
       {std::string(80, 'a'), "b", std::string(80, 'c'), "", "d"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(c.bytes), -1) << c.bytes;
    std::vector<std::string> loaded;
    for (int k = 1; k <= lines.Count(); ++k) loaded.push_back(lines.Line(k));
    std::vector<std::string> expected;
    for (const std::string& l : c.lines) expected.push_back(Pad(l));
    EXPECT_EQ(loaded, expected) << c.bytes;
    EXPECT_TRUE(sections.empty());
    // The configuration readers cut the same lines (not cut to 80), as copies or where they
    // stand in the text.
    std::vector<std::string> copied, in_place;
    std::string scratch;
    for (std::size_t pos = 0; pos < c.bytes.size();) copied.push_back(NextTextLine(c.bytes, pos));
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      in_place.emplace_back(NextTextLine(c.bytes, pos, scratch));
    }
    for (std::size_t k = 0; k < copied.size() && k < c.lines.size(); ++k) {
      EXPECT_EQ(copied[k].substr(0, 80), c.lines[k]) << c.bytes;
    }
    EXPECT_EQ(copied.size(), c.lines.size()) << c.bytes;
    EXPECT_EQ(in_place, copied) << c.bytes;
  }
}

TEST_F(LoaderTest, ProgressNoteIsGoneAfterwardsAndMemoryIsAccounted) {
  Backdrop(t.console);
  auto before = t.console.Cells();
  ASSERT_EQ(Load(Lines({"one", "two", "three", "=== A ==="})), -1);
  EXPECT_TRUE(t.console.Cells() == before);
  EXPECT_EQ(t.p.memory.Used(), 4u * 80 + 45);
}

// A file of `bytes` bytes in lines of 78 characters and CR LF, the last one shorter.
std::string FileOfSize(std::size_t bytes) {
  std::string out;
  while (out.size() + 80 <= bytes) out += std::string(78, 'x') + "\r\n";
  out += std::string(bytes - out.size(), 'y');
  return out;
}

TEST_F(LoaderTest, SizeLimitIsInclusive) {
  ASSERT_EQ(Load(FileOfSize(131072)), -1);
  EXPECT_EQ(lines.Count(), 131072 / 80 + 1);

  t.console.PushChar(kKeyEnter);
  EXPECT_EQ(Load(FileOfSize(131073)), 0);
  ASSERT_EQ(t.console.at_key.size(), 1u);
  testkit::Show(t.console, t.console.at_key[0]);
  EXPECT_EQ(Readable(t.console.Picture(11, 28, 15, 53)),
            "<========= Edit =========>\n"
            "!   The file test.cfg    !\n"
            "! is too large for Edit. !\n"
            "!           Ok           !\n"
            "(========================)")
      << t.console.Dump();
}

struct FailureCase {
  const char* why;
  std::string bytes;  // the file's content (the path names it)
  std::string path;
  const char* message;  // the box's second line
};

TEST_F(LoaderTest, FailuresAreReportedInABoxAndAnswerZero) {
  t.dir.MakeDir("work/folder.cfg");
  const FailureCase cases[] = {
      {"a missing file", "x", "work\\missing.cfg", "Can't read the file"},
      {"a missing folder", "x", "nowhere\\test.cfg", "Can't read the file"},
      {"a folder instead of a file", "x", "work\\folder.cfg", "Can't read the file"},
      {"more lines than a text can hold", std::string(32768 * 2, '\r'), "work\\test.cfg",
       "is too large for Edit."},
      {"too little working memory left", Lines(std::vector<std::string>(5000, "x")),
       "work\\test.cfg", "is too large for Edit."},
  };
  for (const FailureCase& c : cases) {
    t.console.at_key.clear();
    Backdrop(t.console);
    auto before = t.console.Cells();
    t.console.PushChar('x');  // any key other than Enter, Esc and F10 leaves the box open
    t.console.PushChar(kKeyEsc);
    EXPECT_EQ(Load(c.bytes, c.path), 0) << c.why;
    EXPECT_TRUE(t.console.Cells() == before) << c.why << ": the screen under the box is restored";
    ASSERT_EQ(t.console.at_key.size(), 2u) << c.why;
    testkit::Show(t.console, t.console.at_key[1]);
    EXPECT_NE(t.console.Picture(12, 26, 13, 56).find(c.message), std::string::npos)
        << c.why << "\n"
        << t.console.Dump();
  }
}

// Fails every read of a file's contents with `err`.
class FailReads : public FaultPlan {
 public:
  explicit FailReads(int err) : err_(err) {}
  int Before(std::string_view operation, std::string_view) override {
    return operation == "read" ? err_ : 0;
  }

 private:
  int err_;
};

// A read failure is told apart by its error number: "too large", "can't read", or an error
// the loader does not expect, which ends the program with the fatal report.
TEST_F(LoaderTest, ReadFailuresByErrorNumber) {
  const struct {
    int err;
    const char* line;  // the box's line, or the fatal report's first line
    bool fatal;
  } cases[] = {
      {EIO, "Can't read the file", false},
      {ENOMEM, "is too large for Edit.", false},
      {EMFILE, "Error # 67 in LoadVC function", true},
  };
  for (const auto& c : cases) {
    t.console.at_key.clear();
    t.dir.Write("work/test.cfg", "x\r\n");
    FailReads faults(c.err);
    t.fs.SetFaultPlan(&faults);
    t.console.PushChar('\r');
    if (c.fatal) {
      EXPECT_THROW(LoadVC(t.p, "work\\test.cfg", lines, sections), ProcessExit) << c.err;
      EXPECT_EQ(t.console.Text(1, 1, 29), c.line);
    } else {
      EXPECT_EQ(LoadVC(t.p, "work\\test.cfg", lines, sections), 0) << c.err;
      ASSERT_EQ(t.console.at_key.size(), 1u) << c.err;
      testkit::Show(t.console, t.console.at_key[0]);
      EXPECT_NE(t.console.Picture(12, 26, 13, 56).find(c.line), std::string::npos)
          << c.err << "\n"
          << t.console.Dump();
    }
    t.fs.SetFaultPlan(nullptr);
  }
}

TEST_F(LoaderTest, UnreadableFileSaysCantRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  t.dir.Write("work/secret.cfg", "x\r\n");
  chmod(t.dir.Host("work/secret.cfg").c_str(), 0);
  t.console.PushChar(kKeyEnter);
  EXPECT_EQ(LoadVC(t.p, "work\\secret.cfg", lines, sections), 0);
  testkit::Show(t.console, t.console.at_key.at(0));
  EXPECT_EQ(t.console.Text(12, 31, 49), "Can't read the file");
  EXPECT_EQ(t.console.Text(13, 36, 45), "secret.cfg");
}

}  // namespace
}  // namespace postrix
