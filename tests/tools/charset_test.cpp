// The character-set tables against Python's codecs, and the three converters as programs.
#include <gtest/gtest.h>

#include <map>

#include "tool_test_support.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

using testing::TempDir;

struct Pair {
  Conversion conversion;
  const char* from;
  const char* to;
};
constexpr Pair kPairs[] = {
    {Conversion::kDosToKoi, "cp866", "koi8_r"},
    {Conversion::kDosToWin, "cp866", "cp1251"},
    {Conversion::kKoiToDos, "koi8_r", "cp866"},
    {Conversion::kWinToDos, "cp1251", "cp866"},
};

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// Python's answer for every byte of every pair: the target byte, or -1 when the character
// does not exist in the target set (or the source byte is unassigned).
std::map<std::pair<int, int>, int> PythonTables(const TempDir& dir) {
  std::string script = "pairs = [";
  for (const Pair& p : kPairs) script += "('" + std::string(p.from) + "', '" + p.to + "'), ";
  script += R"(]
for i, (src, dst) in enumerate(pairs):
    for b in range(256):
        try:
            t = bytes([b]).decode(src).encode(dst)[0]
        except UnicodeError:
            t = -1
        print(i, b, t)
)";
  std::istringstream in(testing::Python(dir.path(), script));
  std::map<std::pair<int, int>, int> table;
  int i = 0, b = 0, t = 0;
  while (in >> i >> b >> t) table[{i, b}] = t;
  return table;
}

TEST(CharsetTables, EveryByteAgreesWithPythonCodecsOrHasAPrintableSubstitute) {
  REQUIRE_PYTHON();
  TempDir dir;
  auto python = PythonTables(dir);
  ASSERT_EQ(python.size(), 4u * 256u);
  for (int i = 0; i < 4; ++i) {
    const ByteTable& table = ConversionTable(kPairs[i].conversion);
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(std::string(kPairs[i].from) + " -> " + kPairs[i].to + ", byte " +
                   std::to_string(b));
      int expected = python[{i, b}];
      if (expected >= 0) {
        EXPECT_EQ(table[b], expected);
      } else {
        EXPECT_GE(table[b], 0x20) << "a missing character must not become a control byte";
      }
    }
  }
}

TEST(CharsetTables, UnicodeMeaningOfEveryByteMatchesPython) {
  REQUIRE_PYTHON();
  TempDir dir;
  std::istringstream in(testing::Python(dir.path(), R"(
for i, cs in enumerate(['cp866', 'koi8_r', 'cp1251']):
    for b in range(256):
        try:
            u = ord(bytes([b]).decode(cs))
        except UnicodeError:
            u = 0
        print(i, b, u)
)"));
  int i = 0, b = 0;
  unsigned long u = 0;
  int rows = 0;
  while (in >> i >> b >> u) {
    ++rows;
    EXPECT_EQ(CharsetToUnicode(static_cast<Charset>(i), static_cast<unsigned char>(b)), u)
        << "set " << i << " byte " << b;
  }
  EXPECT_EQ(rows, 3 * 256);
}

// The bytes that once stood in for ё and Ё (so that a real "│" went out as Ё, and a koi8-r
// "═" or a windows-1251 "±" came in as Ё or ё) keep their own characters; the letters map as
// themselves.
TEST(CharsetTables, FormerYoStandInsKeepTheirOwnCharacters) {
  struct Case {
    Conversion conversion;
    unsigned char from;
    unsigned char to;
    const char* what;
  };
  const Case cases[] = {
      {Conversion::kDosToKoi, 0xB3, 0x81, "box vertical"},
      {Conversion::kDosToKoi, 0xF3, 0xC5, "Ukrainian ie, as Cyrillic ie"},
      {Conversion::kDosToWin, 0xB3, '|', "box vertical, as |"},
      {Conversion::kDosToWin, 0xF3, 0xBA, "Ukrainian ie"},
      {Conversion::kKoiToDos, 0xA0, 0xCD, "double horizontal"},
      {Conversion::kKoiToDos, 0xA1, 0xBA, "double vertical"},
      {Conversion::kWinToDos, 0xB1, '?', "plus-minus, missing in code page 866"},
      {Conversion::kWinToDos, 0xAD, '-', "soft hyphen"},
      {Conversion::kDosToKoi, 0xF0, 0xB3, "Yo"},
      {Conversion::kDosToKoi, 0xF1, 0xA3, "yo"},
      {Conversion::kDosToWin, 0xF0, 0xA8, "Yo"},
      {Conversion::kDosToWin, 0xF1, 0xB8, "yo"},
      {Conversion::kKoiToDos, 0xB3, 0xF0, "Yo"},
      {Conversion::kKoiToDos, 0xA3, 0xF1, "yo"},
      {Conversion::kWinToDos, 0xA8, 0xF0, "Yo"},
      {Conversion::kWinToDos, 0xB8, 0xF1, "yo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionTable(c.conversion)[c.from], c.to)
        << c.what << ", conversion " << static_cast<int>(c.conversion);
  }
}

// Characters the target lacks: look-alikes, "?" for the rest.
TEST(CharsetTables, SubstitutesForMissingCharacters) {
  struct Case {
    Conversion conversion;
    unsigned char from;
    unsigned char to;
    const char* what;
  };
  const Case cases[] = {
      {Conversion::kDosToWin, 0xC9, '+', "box corner"},
      {Conversion::kDosToWin, 0xC4, '-', "single horizontal line"},
      {Conversion::kDosToWin, 0xCD, '=', "double horizontal line"},
      {Conversion::kDosToWin, 0xBA, '|', "double vertical line"},
      {Conversion::kDosToWin, 0xB0, '#', "light shade"},
      {Conversion::kDosToWin, 0xDB, '#', "full block"},
      {Conversion::kDosToWin, 0xF9, 0xB7, "bullet operator as middle dot"},
      {Conversion::kDosToKoi, 0xFC, 'N', "numero sign"},
      {Conversion::kDosToKoi, 0xF2, 0xE5, "Ukrainian Ie as Cyrillic Ie"},
      {Conversion::kDosToKoi, 0xF6, 0xF5, "short U as U"},
      {Conversion::kKoiToDos, 0x98, '<', "less-or-equal"},
      {Conversion::kKoiToDos, 0xBF, 'c', "copyright"},
      {Conversion::kKoiToDos, 0x93, '?', "integral top"},
      {Conversion::kWinToDos, 0x93, '"', "left double quotation mark"},
      {Conversion::kWinToDos, 0xAB, '"', "left guillemet"},
      {Conversion::kWinToDos, 0x97, '-', "em dash"},
      {Conversion::kWinToDos, 0x92, '\'', "right single quotation mark"},
      {Conversion::kWinToDos, 0x95, 0xF9, "bullet"},
      {Conversion::kWinToDos, 0xA5, 0x83, "Ghe with upturn as Ghe"},
      {Conversion::kWinToDos, 0xB2, 'I', "Byelorussian-Ukrainian I"},
      {Conversion::kWinToDos, 0x98, '?', "unassigned byte"},
      {Conversion::kWinToDos, 0x99, '?', "trade mark"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversionTable(c.conversion)[c.from], c.to) << c.what;
  }
}

// Any character into each set, as the terminal and the import convert text: the set's own byte
// where Python's codec has one, else a printable stand-in; beyond the sets' characters "?".
TEST(CharsetTables, EveryCharacterIntoEachSetAgreesWithPythonOrHasAPrintableSubstitute) {
  REQUIRE_PYTHON();
  TempDir dir;
  std::istringstream in(testing::Python(dir.path(), R"(
for i, cs in enumerate(['cp866', 'koi8_r', 'cp1251']):
    for u in range(0x80, 0x2700):
        try:
            b = chr(u).encode(cs)[0]
        except UnicodeError:
            b = -1
        print(i, u, b)
)"));
  int i = 0, b = 0;
  unsigned long u = 0;
  int rows = 0;
  while (in >> i >> u >> b) {
    ++rows;
    const unsigned char ours = CharsetFromUnicode(static_cast<Charset>(i), char32_t(u));
    if (b >= 0) {
      EXPECT_EQ(ours, b) << "set " << i << " U+" << std::hex << u;
    } else {
      EXPECT_GE(ours, 0x20) << "set " << i << " U+" << std::hex << u;
    }
  }
  EXPECT_EQ(rows, 3 * (0x2700 - 0x80));
  struct Case {
    Charset set;
    char32_t c;
    unsigned char to;
    const char* what;
  };
  const Case cases[] = {
      {Charset::kCp866, 0x2022, 0xF9, "bullet as the bullet operator"},
      {Charset::kKoi8r, 0x2022, 0x95, "bullet as the bullet operator"},
      {Charset::kWin1251, 0x2219, 0xB7, "bullet operator as middle dot"},
      {Charset::kCp866, 0x00B7, 0xFA, "middle dot"},
      {Charset::kKoi8r, 0x2116, 'N', "numero sign"},
      {Charset::kWin1251, 0x2554, '+', "box corner"},
      {Charset::kWin1251, 0x2588, '#', "full block"},
      {Charset::kCp866, 0x25A1, '?', "white square, past the blocks"},
      {Charset::kKoi8r, 0x1F600, '?', "an emoji"},
      {Charset::kCp866, 0xFFFD, '?', "the replacement character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetFromUnicode(c.set, c.c), c.to) << c.what;
  }
}

// Every byte of code page 866 that koi8-r (or windows-1251) has comes back as itself.
TEST(CharsetTables, EveryCharacterBothSetsHaveSurvivesTheRoundTrip) {
  for (auto [there, back] : {std::pair{Conversion::kDosToKoi, Conversion::kKoiToDos},
                             std::pair{Conversion::kDosToWin, Conversion::kWinToDos}}) {
    const Charset target = there == Conversion::kDosToKoi ? Charset::kKoi8r : Charset::kWin1251;
    for (int b = 0; b < 256; ++b) {
      const unsigned char out = ConversionTable(there)[b];
      if (CharsetToUnicode(target, out) != CharsetToUnicode(Charset::kCp866, b)) continue;
      EXPECT_EQ(ConversionTable(back)[out], b) << "byte " << b << " through " << int(out);
    }
  }
}

// ---- The converters as programs ----

class ConverterProgram : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string all_ = AllBytes() + "\r\nline two\r\n";
};

TEST_F(ConverterProgram, ConvertsInPlaceWithOneOrTheSameFileTwiceAndIntoASecondFile) {
  struct Tool {
    const char* name;
    Conversion conversion;
  };
  for (const Tool& tool :
       {Tool{"dos_koi", Conversion::kDosToKoi}, Tool{"koi_dos", Conversion::kKoiToDos},
        Tool{"win_dos", Conversion::kWinToDos}}) {
    SCOPED_TRACE(tool.name);
    std::string expected = ConvertCharset(all_, tool.conversion);
    testing::WriteBytes(dir_.Host("one.tmp"), all_);
    testing::WriteBytes(dir_.Host("same.tmp"), all_);
    testing::WriteBytes(dir_.Host("in.tmp"), all_);
    EXPECT_EQ(testing::RunTool(dir_.path(), tool.name, {dir_.Host("one.tmp")}), 0);
    EXPECT_EQ(testing::RunTool(dir_.path(), tool.name, {"same.tmp", "same.tmp"}), 0);
    EXPECT_EQ(testing::RunTool(dir_.path(), tool.name, {"in.tmp", "out.tmp"}), 0);
    EXPECT_EQ(testing::ReadBytes(dir_.Host("one.tmp")), expected);
    EXPECT_EQ(testing::ReadBytes(dir_.Host("same.tmp")), expected);
    EXPECT_EQ(testing::ReadBytes(dir_.Host("out.tmp")), expected);
    EXPECT_EQ(testing::ReadBytes(dir_.Host("in.tmp")), all_);
  }
  // No temporary file is left behind.
  EXPECT_EQ(testing::Names(dir_.path()),
            (std::vector<std::string>{"in.tmp", "one.tmp", "out.tmp", "same.tmp"}));
}

// dos_koi writes windows-1251 when "dos_koi.old" (in any case) lies beside the program, not
// in the current folder.
TEST_F(ConverterProgram, DosKoiWritesWindows1251WhenTheMarkerLiesBesideTheProgram) {
  std::filesystem::create_directories(dir_.Host("work"));
  std::filesystem::copy_file(testing::ToolPath("dos_koi"), dir_.Host("work/dos_koi.com"));
  testing::WriteBytes(dir_.Host("subject.tmp"), all_);
  testing::WriteBytes(dir_.Host("dos_koi.old"), "");  // current folder: no effect
  ASSERT_EQ(
      testing::Run(dir_.path(), dir_.Host("work/dos_koi.com"), {"subject.tmp", "subject.tmp"}), 0);
  EXPECT_EQ(testing::ReadBytes(dir_.Host("subject.tmp")),
            ConvertCharset(all_, Conversion::kDosToKoi));

  testing::WriteBytes(dir_.Host("work/DOS_KOI.OLD"), "");
  testing::WriteBytes(dir_.Host("subject.tmp"), all_);
  ASSERT_EQ(
      testing::Run(dir_.path(), dir_.Host("work/dos_koi.com"), {"subject.tmp", "subject.tmp"}), 0);
  EXPECT_EQ(testing::ReadBytes(dir_.Host("subject.tmp")),
            ConvertCharset(all_, Conversion::kDosToWin));
}

// The tools as the program runs them (work\dos_koi.com and so on, dos_koi with and without its
// marker file), every byte value judged by Python's codecs: a character both sets have keeps
// its meaning, one the target lacks becomes a printable look-alike.
TEST(ConverterPrograms, EveryByteAsPythonCodecsMapIt) {
  REQUIRE_PYTHON();
  struct Row {
    const char* tool;
    bool marker;  // work\dos_koi.old exists
    const char* from;
    const char* to;
  };
  const Row rows[] = {
      {"dos_koi.com", false, "cp866", "koi8_r"},
      {"dos_koi.com", true, "cp866", "cp1251"},
      {"koi_dos.com", false, "koi8_r", "cp866"},
      {"win_dos.com", false, "cp1251", "cp866"},
  };
  TempDir dir;
  const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                              testing::Quote(POSTRIX_BIN_DIR) + " " + testing::Quote(dir.path());
  ASSERT_EQ(std::system(install.c_str()), 0);
  testing::WriteBytes(dir.Host("all.bin"), AllBytes());
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tool) + (row.marker ? " with dos_koi.old" : ""));
    if (row.marker) testing::WriteBytes(dir.Host("work/dos_koi.old"), "");
    std::filesystem::copy_file(dir.Host("all.bin"), dir.Host("f.tmp"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(testing::Run(dir.path(), dir.Host("work/") + row.tool, {"f.tmp", "f.tmp"}), 0);
    const std::string out = testing::ReadBytes(dir.Host("f.tmp"));
    ASSERT_EQ(out.size(), 256u);
    std::istringstream judged(testing::Python(dir.path(), std::string(R"(
src, dst = ')") + row.from + "', '" + row.to + R"('
for b in range(256):
    try:
        print(bytes([b]).decode(src).encode(dst)[0])
    except UnicodeError:
        print(-1)
)"));
    int b = 0;
    for (int expected = 0; judged >> expected; ++b) {
      const auto got = static_cast<unsigned char>(out[b]);
      if (expected >= 0) {
        EXPECT_EQ(got, expected) << "byte " << b;
      } else {
        EXPECT_GE(got, 0x20) << "byte " << b << ": a missing character must stay printable";
      }
    }
    EXPECT_EQ(b, 256);
  }
}

TEST_F(ConverterProgram, KeepsTheModeOfTheFileItReplaces) {
  testing::WriteBytes(dir_.Host("a.txt"), "abc");
  std::filesystem::permissions(dir_.Host("a.txt"), std::filesystem::perms(0640));
  ASSERT_EQ(testing::RunTool(dir_.path(), "koi_dos", {"a.txt"}), 0);
  EXPECT_EQ(std::filesystem::status(dir_.Host("a.txt")).permissions(),
            std::filesystem::perms(0640));
}

}  // namespace
}  // namespace postrix::tools
