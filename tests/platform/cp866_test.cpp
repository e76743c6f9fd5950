/*
 * Checks the table between code page 866 bytes and Unicode in both directions. Going out, each
 * byte has a visible glyph, control codes included; coming in, a typed character maps to a byte or
 * to no value at all.
 */
#include "platform/cp866.h"

#include <gtest/gtest.h>

#include <set>

namespace postrix {
namespace {

TEST(Cp866, GlyphsAsTheDosFontDrawsThem) {
  struct Row {
    int byte;
    char32_t glyph;
    const char* what;
  } rows[] = {
      {0x00, U' ', "NUL shows blank"},
      {0x01, U'☺', "SOH"},
      {0x02, U'☻', "STX"},
      {0x07, U'•', "BEL"},
      {0x0D, U'♪', "CR"},
      {0x1A, U'→', "SUB"},
      {0x1B, U'←', "ESC"},
      {0x1F, U'▼', "US"},
      {0x20, U' ', "blank"},
      {0x41, U'A', "ASCII"},
      {0x7F, U'⌂', "DEL"},
      {0x80, U'А', "first capital"},
      {0x9F, U'Я', "last capital"},
      {0xA0, U'а', "a"},
      {0xAF, U'п', "p"},
      {0xB0, U'░', "light shade"},
      {0xB3, U'│', "vertical"},
      {0xC4, U'─', "horizontal"},
      {0xC9, U'╔', "double corner"},
      {0xCD, U'═', "double"},
      {0xBA, U'║', "double vertical"},
      {0xDB, U'█', "full block"},
      {0xE0, U'р', "r"},
      {0xEF, U'я', "ya"},
      {0xF0, U'Ё', "Yo"},
      {0xF1, U'ё', "yo"},
      {0xFC, U'№', "numero"},
      {0xFE, U'■', "square"},
      {0xFF, U'\u00A0', "no-break space"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Cp866Glyph(static_cast<std::uint8_t>(r.byte)), r.glyph) << r.what << " at " << r.byte;
  }
}

TEST(Cp866, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) seen.insert(Cp866Glyph(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);  // only 0 and 0x20 share one: both blank
}

TEST(Cp866, InputRoundTripsTheUpperHalf) {
  // The loop starts at 0x80 because the way back is not exact below it: 0x01 is drawn as a face,
  // but a typed face gives no byte.
  for (int b = 0x80; b < 256; ++b) {
    auto back = Cp866FromUnicode(Cp866Glyph(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_EQ(Cp866FromUnicode(U'q'), 'q');
  EXPECT_FALSE(Cp866FromUnicode(U'☺').has_value());  // typed, it is not Ctrl+A
  EXPECT_FALSE(Cp866FromUnicode(U'€').has_value());
  EXPECT_FALSE(Cp866FromUnicode(U'І').has_value());  // Ukrainian I: not in code page 866
}

TEST(Cp866, ToUtf8) {
  // Byte 0x01 comes out as its glyph and not as a control character, and every character beyond
  // ASCII takes more than one byte in the UTF-8 result.
  EXPECT_EQ(Cp866ToUtf8("\x01 \x8f\xe0\xa8\xa2\xa5\xe2 \xc9\xcd\xbb"), "☺ Привет ╔═╗");
}

}  // namespace
}  // namespace postrix
