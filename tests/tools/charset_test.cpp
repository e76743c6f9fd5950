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

// The program's stand-ins for ё and Ё, which the tables map to the letters on purpose.
const std::map<std::pair<Conversion, int>, int> kStandIns = {
    {{Conversion::kDosToKoi, 0xF3}, 0xA3}, {{Conversion::kDosToKoi, 0xB3}, 0xB3},
    {{Conversion::kDosToWin, 0xF3}, 0xB8}, {{Conversion::kDosToWin, 0xB3}, 0xA8},
    {{Conversion::kKoiToDos, 0xA1}, 0xF1}, {{Conversion::kKoiToDos, 0xA0}, 0xF0},
    {{Conversion::kWinToDos, 0xB1}, 0xF1}, {{Conversion::kWinToDos, 0xAD}, 0xF0},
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
      if (kStandIns.count({kPairs[i].conversion, b})) continue;  // checked below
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

// The letters ё and Ё reach the other side both as themselves and through the stand-in bytes
// the program puts in their place before it runs a converter.
TEST(CharsetTables, YoLettersAndTheirStandIns) {
  for (const auto& [key, expected] : kStandIns) {
    EXPECT_EQ(ConversionTable(key.first)[key.second], expected)
        << static_cast<int>(key.first) << " byte " << key.second;
  }
  EXPECT_EQ(ConvertCharset("\xF0\xF1", Conversion::kDosToKoi), "\xB3\xA3");
  EXPECT_EQ(ConvertCharset("\xF0\xF1", Conversion::kDosToWin), "\xA8\xB8");
  EXPECT_EQ(ConvertCharset("\xB3\xA3", Conversion::kKoiToDos), "\xF0\xF1");
  EXPECT_EQ(ConvertCharset("\xA8\xB8", Conversion::kWinToDos), "\xF0\xF1");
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

TEST(CharsetTables, RussianTextAndBoxDrawingSurviveTheRoundTripThroughKoi8r) {
  std::string text;
  for (int b = 0x80; b < 0xB0; ++b) text.push_back(static_cast<char>(b));  // А-Я, а-п
  for (int b = 0xE0; b < 0xF2; ++b) text.push_back(static_cast<char>(b));  // р-я, Ё, ё
  std::string letters = text;
  // Box drawing other than the stand-in │ and the double lines ═ ║ that incoming text uses
  // as stand-ins.
  text += "\xC9\xBB\xC8\xBC\xDA\xBF\xC0\xD9\xC4\xC5\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF";
  EXPECT_EQ(ConvertCharset(ConvertCharset(text, Conversion::kDosToKoi), Conversion::kKoiToDos),
            text);
  EXPECT_EQ(ConvertCharset(ConvertCharset(letters, Conversion::kDosToWin), Conversion::kWinToDos),
            letters);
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

TEST_F(ConverterProgram, KeepsTheModeOfTheFileItReplaces) {
  testing::WriteBytes(dir_.Host("a.txt"), "abc");
  std::filesystem::permissions(dir_.Host("a.txt"), std::filesystem::perms(0640));
  ASSERT_EQ(testing::RunTool(dir_.path(), "koi_dos", {"a.txt"}), 0);
  EXPECT_EQ(std::filesystem::status(dir_.Host("a.txt")).permissions(),
            std::filesystem::perms(0640));
}

}  // namespace
}  // namespace postrix::tools
