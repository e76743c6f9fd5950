#include "netmail/utf8_text.h"

#include <gtest/gtest.h>

#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

// UTF-8 form of a code point below U+0800.
std::string Utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";

TEST(Utf8Line, TheRussianLettersBecomeWindows1251AndNothingElseIsMapped) {
  std::string utf8, cp1251;
  for (char32_t c = 0x410; c <= 0x44F; ++c) {  // А..я
    utf8 += Utf8(c);
    cp1251 += static_cast<char>(0xC0 + (c - 0x410));
  }
  utf8 += Utf8(0x401) + Utf8(0x451);  // Ё ё
  cp1251 += "\xA8\xB8";
  EXPECT_EQ(DecodeUtf8Line(utf8), cp1251);

  // Ukrainian і and ї, an em dash and guillemets pass through as their bytes.
  const std::string other = Utf8(0x456) + Utf8(0x457) + "\xE2\x80\x94" + Utf8(0xAB) + Utf8(0xBB);
  EXPECT_EQ(DecodeUtf8Line(other), other);
}

TEST(Utf8Line, QuotedPrintableEscapesOfHighBytesOnly) {
  struct Case {
    std::string line, decoded, note;
  } cases[] = {
      {"=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82", kPrivet1251, "escaped UTF-8 letters"},
      {"a=3Db", "a3Db", "=3D is below 128: the two characters stay"},
      {"=d0=9f", "\xCF", "lower-case hex digits are read too"},
      {"x=ZZy", "xZZy", "not a number: only the = goes"},
      {"end =", "end ", "a last = goes"},
      {"=C", "C", "one character after ="},
      {"==D0=9F",
       "=D0"
       "\x9F",
       "the two characters after a dropped = are not re-read"},
      {"\xD0\x9F=D1=80", "\xCF\xF0", "raw and escaped UTF-8 mixed"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8Line(c.line), c.decoded) << c.note;
}

TEST(SpacePunctuation, BlankAfterCommaOrFullStopWithinSeventyCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a,b", "a, b"},
      {"3.14", "3. 14"},
      {"a, b. c", "a, b. c"},
      {"end.", "end."},
      {"...", ". . ."},
      {"", ""},
      {std::string(68, 'x') + ",y", std::string(68, 'x') + ", y"},
      {std::string(69, 'x') + ",y", std::string(69, 'x') + ",y"},  // result reached 70
      {"a,b" + std::string(70, 'x') + ",c", "a, b" + std::string(70, 'x') + ",c"},
  };
  for (const Case& c : cases) EXPECT_EQ(SpacePunctuation(c.in), c.out) << c.in;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

TEST(ConvertUtf8File, ReflowsConvertsAndHandsTheFileToWinDos) {
  const std::string a40(40, 'a'), b40(40, 'b'), c30(30, 'c'), d77(77, 'd');
  struct Case {
    std::string in, out, note;
  } cases[] = {
      {"  " + kPrivetUtf8 + "  \r\n", Lines({kPrivet1251, "   " + kPrivet1251}),
       "one word: the word, then the paragraph with its indent"},
      {"=D0=9F=D1=80=D0=B8=\r\n  =D0=B2=D0=B5=D1=82\r\n", Lines({kPrivet1251, "   " + kPrivet1251}),
       "a soft line break joins the next line"},
      {"abc =\r\ndef\r\n", Lines({"abc", "   abc def"}), "a blank before the = is no soft break"},
      {"Hello. =\r\nWorld\r\n", Lines({"   Hello.", "", "Hello.", "   World"}),
       "\". =\" ends the paragraph"},
      {"--\r\nx!\r\ny\r\n", Lines({"--", "   -- x!", "", "   y"}),
       "a two-character line like any other; \"!\" ends a paragraph"},
      {a40 + "\r\n" + b40 + "\r\n" + c30 + "\r\n" + d77 + "\r\n",
       Lines({a40, "   " + a40, b40 + " " + c30, d77}), "lines shorter than 78, a long one alone"},
      {"x\r\n\r\ny\r\n", Lines({"x", "   x  y"}), "an empty line adds a blank"},
      {"a,b\r\n", Lines({"a, b", "   a,b"}), "the last line is written as it is"},
      {"abc=", Lines({"abc", "   abc"}), "a soft break on the last line"},
      {"", Lines({""}), "an empty file"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.dir.Write("work/message.tmp", c.in);
    ConvertUtf8File(t.p, "work\\message.tmp");
    EXPECT_EQ(t.dir.Read("work/message.tmp"), c.out) << c.note;
    EXPECT_FALSE(t.dir.Exists("work/unicode.tmp")) << c.note;
    EXPECT_EQ(t.runner.lines,
              std::vector<std::string>{"work\\win_dos work\\message.tmp work\\message.tmp>nul"});
  }
}

}  // namespace
}  // namespace postrix
