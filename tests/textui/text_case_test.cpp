#include <gtest/gtest.h>

#include <string>

#include "textui/screen.h"

namespace postrix {
namespace {

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

TEST(CaseFolding, Cp866PairsAndCaselessBytes) {
  // Pairs at both ends of each range, and neighbours that have no case.
  const std::pair<int, int> pairs[] = {{'A', 'a'}, {'Z', 'z'}, {128, 160}, {143, 175},
                                       {144, 224}, {159, 239}, {240, 241}};
  for (auto [upper, lower] : pairs) {
    EXPECT_EQ(UpperCp866(static_cast<std::uint8_t>(lower)), upper) << lower;
    EXPECT_EQ(LowerCp866(static_cast<std::uint8_t>(upper)), lower) << upper;
    EXPECT_EQ(UpperCp866(static_cast<std::uint8_t>(upper)), upper) << upper;
    EXPECT_EQ(LowerCp866(static_cast<std::uint8_t>(lower)), lower) << lower;
  }
  const int caseless_bytes[] = {'@', '[', '`', '{', '0', 176, 196, 223, 242, 255};
  for (int caseless : caseless_bytes) {
    EXPECT_EQ(UpperCp866(static_cast<std::uint8_t>(caseless)), caseless) << caseless;
    EXPECT_EQ(LowerCp866(static_cast<std::uint8_t>(caseless)), caseless) << caseless;
  }
}

TEST(ChangeCase, AllModes) {
  struct Case {
    int mode;
    std::string in, want;
  };
  // 0xA0 а, 0xAF п, 0xE0 р, 0xEF я, 0xF1 ё and their capitals 0x80, 0x8F, 0x90, 0x9F, 0xF0;
  // 0xC4 and 0xB3 are box-drawing characters.
  const std::string small = Bytes({0xA0, 0xAF, 0xE0, 0xEF, 0xF1});
  const std::string capital = Bytes({0x80, 0x8F, 0x90, 0x9F, 0xF0});
  const Case cases[] = {
      {1, "Re: abc 123,;" + small + "\xC4\xB3", "RE: ABC 123,;" + capital + "\xC4\xB3"},
      {3, "mixed" + small, "MIXED" + capital},  // 3 and above act as 1
      {9, "x", "X"},
      {0, "Re: ABC 1" + capital + "\xC4", "re: abc 1" + small + "\xC4"},
      {2, "hello WORLD " + small, "Hello World " + Bytes({0x80, 0xAF, 0xE0, 0xEF, 0xF1})},
      // The capital flag is used up by whatever byte meets it, a blank included.
      {2, "a  b", "A  b"},
      {2, ".x", ".x"},
      {1, "", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    ChangeCase(text, c.mode);
    EXPECT_EQ(text, c.want) << "mode " << c.mode << " on " << c.in;
  }
}

TEST(FindTextNoCase, Cases) {
  struct Case {
    int start;
    std::string text, pattern;
    int want;
  };
  const std::string long_pattern(81, 'a');
  const Case cases[] = {
      {1, "Re: SUBJECT", "sub", 5},
      {6, "Re: SUBJECT", "sub", 0},
      {5, "Re: SUBJECT", "sub", 5},
      {1, "SuBj", "Sub", 1},
      {1, "ab", "abc", 0},    // pattern longer than the text
      {1, "xxab", "abc", 0},  // would run past the end
      {3, "abcd", "cd", 3},
      {4, "abcd", "cd", 0},  // start leaves no room for the pattern
      {0, "abc", "a", 1},    // a start below 1 counts as 1
      {-5, "abc", "c", 3},
      {1, "", "a", 0},
      {1, "abc", "", 0},
      {1, "x" + Bytes({0x8F, 0xE0}), Bytes({0xAF, 0x90}), 2},  // Пр found by пР
      {1, "ABC", "abd", 0},
      // Only the first 80 pattern characters are compared.
      {1, std::string(90, 'A'), long_pattern, 1},
      {1, std::string(80, 'a') + "b" + std::string(10, 'a'), long_pattern, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTextNoCase(c.start, c.text, c.pattern), c.want)
        << "start " << c.start << " text '" << c.text << "' pattern '" << c.pattern << "'";
  }
}

TEST(BlankControlChars, EveryByteBelow32BecomesABlank) {
  std::string text = std::string("a\tb\rc\n", 6) + std::string(1, '\0') + "\x1F \x7F\xFF";
  BlankControlChars(text);
  EXPECT_EQ(text, "a b c    \x7F\xFF");
  EXPECT_EQ(text.size(), 11u);
}

TEST(Mid, OneBasedSubstrings) {
  struct Case {
    int start, length;
    const char* want;
  };
  const Case cases[] = {
      {1, 3, "abc"},    {4, 2, "de"}, {5, 10, "ef"}, {7, 1, ""},  {6, -1, "f"},
      {2, -1, "bcdef"}, {3, 0, ""},   {0, 2, "a"},   {-3, 2, ""}, {0, -1, "abcdef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mid("abcdef", c.start, c.length), c.want) << c.start << "," << c.length;
  }
  EXPECT_EQ(Mid("abcdef", 3), "cdef");
}

}  // namespace
}  // namespace postrix
