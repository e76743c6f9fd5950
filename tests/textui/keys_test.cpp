/*
 * Feeds keys to a scripted console and checks what ReadKey makes of them. Keys typed ahead are
 * dropped, so each key a test wants answered is pushed instead. A key answers either with a
 * character in ch or with a code and ch 0.
 */
#include "textui/keys.h"

#include <gtest/gtest.h>

#include "testkit/test_program.h"

namespace postrix {
namespace {

TEST(ReadKey, KeysTypedAheadAreLost) {
  testkit::TestProgram t;
  t.console.TypeAhead(Key{'z', 0, false});
  t.console.TypeAhead(Key{13, 28, false});
  t.console.PushChar('a');
  KeyPress k = ReadKey(t.p);
  EXPECT_EQ(k.code, kKeyChar);
  EXPECT_EQ(k.ch, 'a');
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

// Enter, Esc, Tab, Backspace, Ctrl+U and Ctrl+Y answer with their character as the code, while
// Ctrl+A stays a character. A key with character 0 answers its scan code, so F1 gives 59. Shift
// turns either scan code 82 or the character '0' into kKeyShiftIns.
TEST(ReadKey, KeyCodes) {
  struct Case {
    const char* name;
    Key key;
    int code, ch;
  };
  const Case cases[] = {
      {"letter", {'a', 30, false}, 0, 'a'},
      {"shifted letter", {'A', 30, true}, 0, 'A'},
      {"digit 0", {'0', 11, false}, 0, '0'},
      {"Cyrillic r (0xE0, not a key prefix)", {0xE0, 19, false}, 0, 0xE0},
      {"byte 255", {0xFF, 0, false}, 0, 0xFF},
      {"Ctrl+A", {1, 30, false}, 0, 1},
      {"Ctrl+Z", {26, 44, false}, 0, 26},
      {"Enter", {13, 28, false}, 13, 0},
      {"Esc", {27, 1, false}, 27, 0},
      {"Backspace", {8, 14, false}, 8, 0},
      {"Tab", {9, 15, false}, 9, 0},
      {"Ctrl+Y", {25, 21, false}, 25, 0},
      {"Ctrl+U", {21, 22, false}, 21, 0},
      {"F1", {0, 59, false}, 59, 0},
      {"F10", {0, 68, false}, 68, 0},
      {"Alt+Backspace", {0, 14, false}, 14, 0},
      {"Ctrl+Home", {0, 119, false}, 119, 0},
      {"Ins", {0, 82, false}, 82, 0},
      {"Shift+Del", {0, 83, true}, 83, 0},
      {"Shift+Ins (grey key)", {0, 82, true}, kKeyShiftIns, 0},
      {"Shift with keypad 0 (Num Lock off turns Ins into 0)", {'0', 82, true}, kKeyShiftIns, 0},
      {"Shift with the digit 0 of the top row", {'0', 11, true}, kKeyShiftIns, 0},
  };
  for (const Case& c : cases) {
    testkit::TestProgram t;
    t.console.PushKey(c.key);
    KeyPress k = ReadKey(t.p);
    EXPECT_EQ(k.code, c.code) << c.name;
    EXPECT_EQ(k.ch, c.ch) << c.name;
  }
}

}  // namespace
}  // namespace postrix
