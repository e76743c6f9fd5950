#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace postrix {
namespace {

constexpr int kTimeout = 40;

// Bytes as "ESC [ 1 ; 5 H" for failure messages.
std::string Show(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    if (b == 0x1b) {
      out += "ESC";
    } else if (b > 0x20 && b < 0x7f) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", b);
      out += hex;
    }
  }
  return out;
}

Key Char(int ch) {
  return Key{static_cast<std::uint8_t>(ch), 0, false};
}
Key Scan(int scan, bool shift = false) {
  return Key{0, static_cast<std::uint8_t>(scan), shift};
}

std::string Describe(const Key& k) {
  return "{ch " + std::to_string(k.ch) + ", scan " + std::to_string(k.scan) +
         (k.shift ? ", shift}" : "}");
}

struct KeyCase {
  const char* terminal;  // who sends it
  const char* key;
  std::string bytes;
  Key expected;
};

// One complete key: decoded at once, every byte consumed.
void ExpectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.terminal) + " " + c.key + ": " + Show(c.bytes));
    DecodeResult r = DecodeKey(c.bytes, 0, kTimeout);
    ASSERT_EQ(r.kind, DecodeResult::kKey);
    EXPECT_EQ(r.consumed, c.bytes.size());
    EXPECT_EQ(r.key, c.expected) << "got " << Describe(r.key) << ", want " << Describe(c.expected);
  }
}

TEST(KeyDecoder, XtermSequences) {
  ExpectKeys({
      {"xterm", "Up", "\x1b[A", Scan(72)},
      {"xterm", "Down", "\x1b[B", Scan(80)},
      {"xterm", "Right", "\x1b[C", Scan(77)},
      {"xterm", "Left", "\x1b[D", Scan(75)},
      {"xterm", "Home", "\x1b[H", Scan(71)},
      {"xterm", "End", "\x1b[F", Scan(79)},
      {"xterm", "PgUp", "\x1b[5~", Scan(73)},
      {"xterm", "PgDn", "\x1b[6~", Scan(81)},
      {"xterm", "Ins", "\x1b[2~", Scan(82)},
      {"xterm", "Del", "\x1b[3~", Scan(83)},
      {"xterm", "F1", "\x1bOP", Scan(59)},
      {"xterm", "F2", "\x1bOQ", Scan(60)},
      {"xterm", "F3", "\x1bOR", Scan(61)},
      {"xterm", "F4", "\x1bOS", Scan(62)},
      {"xterm", "F5", "\x1b[15~", Scan(63)},
      {"xterm", "F6", "\x1b[17~", Scan(64)},
      {"xterm", "F7", "\x1b[18~", Scan(65)},
      {"xterm", "F8", "\x1b[19~", Scan(66)},
      {"xterm", "F9", "\x1b[20~", Scan(67)},
      {"xterm", "F10", "\x1b[21~", Scan(68)},
      {"xterm", "Ctrl+Home", "\x1b[1;5H", Scan(119)},
      {"xterm", "Ctrl+End", "\x1b[1;5F", Scan(117)},
      {"xterm", "Shift+Ins", "\x1b[2;2~", Scan(82, true)},
      {"xterm", "Shift+Del", "\x1b[3;2~", Scan(83, true)},
      {"xterm", "Shift+Up", "\x1b[1;2A", Scan(72, true)},
      {"xterm", "Ctrl+Shift+Home", "\x1b[1;6H", Scan(119, true)},
      {"xterm", "Ctrl+Left", "\x1b[1;5D", Scan(115)},
      {"xterm", "Ctrl+PgDn", "\x1b[6;5~", Scan(118)},
      {"xterm", "Alt+Up", "\x1b[1;3A", Scan(152)},
      {"xterm", "Shift+F1", "\x1b[1;2P", Scan(84, true)},
      {"xterm", "Ctrl+F10", "\x1b[21;5~", Scan(103)},
      {"xterm", "Alt+F7", "\x1b[18;3~", Scan(110)},
      {"xterm", "Shift+Tab", "\x1b[Z", Scan(15, true)},
      {"xterm (old function-key mode)", "Shift+F1", "\x1bO2P", Scan(84, true)},
      {"xterm (cursor keys in application mode)", "Up", "\x1bOA", Scan(72)},
      {"xterm (cursor keys in application mode)", "Home", "\x1bOH", Scan(71)},
      {"xterm (cursor keys in application mode)", "End", "\x1bOF", Scan(79)},
      {"xterm", "Backspace", "\x7f", Char(8)},
      {"xterm (meta sends escape)", "Alt+Backspace", "\x1b\x7f", Scan(14)},
  });
}

TEST(KeyDecoder, TmuxAndScreenSequences) {
  ExpectKeys({
      {"tmux, screen", "Home", "\x1b[1~", Scan(71)},
      {"tmux, screen", "End", "\x1b[4~", Scan(79)},
      {"tmux, screen", "Up", "\x1b[A", Scan(72)},
      {"tmux, screen", "F1", "\x1bOP", Scan(59)},
      {"tmux, screen", "F10", "\x1b[21~", Scan(68)},
      {"tmux", "Ctrl+Home", "\x1b[1;5H", Scan(119)},
      {"tmux", "Ctrl+End", "\x1b[1;5F", Scan(117)},
      {"tmux", "Shift+Ins", "\x1b[2;2~", Scan(82, true)},
      {"tmux", "Ctrl+PgUp", "\x1b[5;5~", Scan(132)},
      {"tmux, screen", "Backspace", "\x7f", Char(8)},
      {"tmux, screen", "Alt+Backspace", "\x1b\x7f", Scan(14)},
  });
}

TEST(KeyDecoder, RxvtSequences) {
  ExpectKeys({
      {"rxvt", "Home", "\x1b[7~", Scan(71)},
      {"rxvt", "End", "\x1b[8~", Scan(79)},
      {"rxvt", "Ctrl+Home", "\x1b[7^", Scan(119)},
      {"rxvt", "Ctrl+End", "\x1b[8^", Scan(117)},
      {"rxvt", "Shift+Ins", "\x1b[2$", Scan(82, true)},
      {"rxvt", "Shift+Home", "\x1b[7$", Scan(71, true)},
      {"rxvt", "Ctrl+Shift+End", "\x1b[8@", Scan(117, true)},
      {"rxvt", "F1", "\x1b[11~", Scan(59)},
      {"rxvt", "F4", "\x1b[14~", Scan(62)},
      {"rxvt", "F5", "\x1b[15~", Scan(63)},
      {"rxvt", "Ctrl+F2", "\x1b[12^", Scan(95)},
      {"rxvt", "Shift+Up", "\x1b[a", Scan(72, true)},
      {"rxvt", "Shift+Left", "\x1b[d", Scan(75, true)},
      {"rxvt", "Ctrl+Right", "\x1bOc", Scan(116)},
      {"rxvt", "Backspace", "\x08", Char(8)},
      {"rxvt", "Alt+Backspace", "\x1b\x08", Scan(14)},
  });
}

TEST(KeyDecoder, LinuxConsoleSequences) {
  ExpectKeys({
      {"linux", "F1", "\x1b[[A", Scan(59)},
      {"linux", "F2", "\x1b[[B", Scan(60)},
      {"linux", "F5", "\x1b[[E", Scan(63)},
      {"linux", "F6", "\x1b[17~", Scan(64)},
      {"linux", "F10", "\x1b[21~", Scan(68)},
      {"linux", "Home", "\x1b[1~", Scan(71)},
      {"linux", "End", "\x1b[4~", Scan(79)},
      {"linux", "Ins", "\x1b[2~", Scan(82)},
      {"linux", "PgDn", "\x1b[6~", Scan(81)},
      {"linux", "Backspace", "\x7f", Char(8)},
  });
}

TEST(KeyDecoder, PlainBytesAndControlKeys) {
  ExpectKeys({
      {"any", "a", "a", Char('a')},
      {"any", "digit 0", "0", Char('0')},
      {"any", "Enter", "\r", Char(13)},
      {"any", "Ctrl+J (LF) stays 10, as on DOS", "\n", Char(10)},
      {"any", "Ctrl+Space (NUL): the BIOS's Ctrl+@", std::string(1, '\0'), Scan(3)},
      {"any", "Tab", "\t", Char(9)},
      {"any", "Ctrl+Y", "\x19", Char(25)},
      {"any", "Ctrl+U", "\x15", Char(21)},
      {"any", "Ctrl+A", "\x01", Char(1)},
      {"any (raw mode: no signal)", "Ctrl+C", "\x03", Char(3)},
  });
}

TEST(KeyDecoder, Utf8CyrillicBecomesCodePage866) {
  ExpectKeys({
      {"UTF-8", "А", "\xd0\x90", Char(0x80)},
      {"UTF-8", "Я", "\xd0\xaf", Char(0x9F)},
      {"UTF-8", "а", "\xd0\xb0", Char(0xA0)},
      {"UTF-8", "р (0xE0 is a letter, not a key prefix)", "\xd1\x80", Char(0xE0)},
      {"UTF-8", "я", "\xd1\x8f", Char(0xEF)},
      {"UTF-8", "Ё", "\xd0\x81", Char(0xF0)},
      {"UTF-8", "ё", "\xd1\x91", Char(0xF1)},
      {"UTF-8", "╔", "\xe2\x95\x94", Char(0xC9)},
      {"UTF-8", "№", "\xe2\x84\x96", Char(0xFC)},
      {"UTF-8", "°", "\xc2\xb0", Char(0xF8)},
  });
}

TEST(KeyDecoder, ModifierParameterCoversEveryCombination) {
  // xterm's parameter is 1 + Shift 1 + Alt 2 + Ctrl 4; Alt wins over Ctrl as on the BIOS.
  struct Row {
    int param;
    Key home, f1;
  };
  const Row rows[] = {
      {2, Scan(71, true), Scan(84, true)},   {3, Scan(151), Scan(104)},
      {4, Scan(151, true), Scan(104, true)}, {5, Scan(119), Scan(94)},
      {6, Scan(119, true), Scan(94, true)},  {7, Scan(151), Scan(104)},
      {8, Scan(151, true), Scan(104, true)},
  };
  for (const Row& row : rows) {
    const std::string m = std::to_string(row.param);
    for (const std::string& seq : {"\x1b[1;" + m + "H", "\x1b[1;" + m + "~", "\x1b[7;" + m + "~"}) {
      SCOPED_TRACE(Show(seq));
      EXPECT_EQ(DecodeKey(seq, 0, kTimeout).key, row.home);
    }
    for (const std::string& seq : {"\x1b[1;" + m + "P", "\x1b[11;" + m + "~", "\x1bO" + m + "P"}) {
      SCOPED_TRACE(Show(seq));
      EXPECT_EQ(DecodeKey(seq, 0, kTimeout).key, row.f1);
    }
  }
}

TEST(KeyDecoder, UnknownInputIsSkippedWhole) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t consumed;
  } cases[] = {
      {"unknown CSI key", "\x1b[99~x", 5},
      {"focus report", "\x1b[I", 3},
      {"F13 with a modifier", "\x1b[25;5~", 7},
      {"CSI cut off by another ESC", "\x1b[1\x1b[A", 3},
      {"Alt+x (meta sends escape)", "\x1bx", 2},
      {"Alt+Up (rxvt: ESC ESC [ A)", "\x1b\x1b[A", 4},
      {"Alt+Cyrillic letter", "\x1b\xd0\x90", 3},
      {"euro sign: not in code page 866", "\xe2\x82\xac", 3},
      {"e acute: not in code page 866", "\xc3\xa9", 2},
      {"emoji", "\xf0\x9f\x98\x80", 4},
      {"smiley: a screen glyph only, not typed input", "\xe2\x98\xba", 3},
      {"stray continuation byte",
       "\x80"
       "a",
       1},
      {"lead byte then ASCII",
       "\xd0"
       "a",
       1},
      {"overlong encoding", "\xc0\x80", 1},
      {"UTF-16 surrogate", "\xed\xa0\x80", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Show(c.bytes));
    DecodeResult r = DecodeKey(c.bytes, 0, kTimeout);
    EXPECT_EQ(r.kind, DecodeResult::kSkip);
    EXPECT_EQ(r.consumed, c.consumed);
  }
}

TEST(KeyDecoder, IncompleteInputWaitsUntilTheEscTimeout) {
  struct Case {
    std::string bytes;
    int ms;
    DecodeResult::Kind kind;
    std::size_t consumed;
  } cases[] = {
      {"\x1b", 0, DecodeResult::kNeedMore, 0},
      {"\x1b", 39, DecodeResult::kNeedMore, 0},
      {"\x1b", 40, DecodeResult::kKey, 1},  // the Esc key
      {"\x1b\x1b", 10, DecodeResult::kNeedMore, 0},
      {"\x1b\x1b", 40, DecodeResult::kKey, 1},  // Esc pressed twice: one at a time
      {"\x1b\x1b"
       "a",
       0, DecodeResult::kKey, 1},
      {"\x1b[", 10, DecodeResult::kNeedMore, 0},
      {"\x1b[", 40, DecodeResult::kSkip, 2},
      {"\x1bO", 10, DecodeResult::kNeedMore, 0},
      {"\x1b[[", 10, DecodeResult::kNeedMore, 0},
      {"\x1b[1;5", 39, DecodeResult::kNeedMore, 0},
      {"\x1b[1;5", 100, DecodeResult::kSkip, 5},
      {"\xd0", 10, DecodeResult::kNeedMore, 0},
      {"\xd0", 40, DecodeResult::kSkip, 1},
      {"\xe2\x95", 10, DecodeResult::kNeedMore, 0},
      {"\x1b[A\x1b", 0, DecodeResult::kKey, 3},  // a whole key never waits for what follows
      {"", 1000, DecodeResult::kNeedMore, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.bytes) + " after " + std::to_string(c.ms) + " ms");
    DecodeResult r = DecodeKey(c.bytes, c.ms, kTimeout);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.consumed, c.consumed);
    if (c.kind == DecodeResult::kKey && c.bytes[0] == '\x1b' && c.consumed == 1) {
      EXPECT_EQ(r.key, Char(27));
    }
  }
  // ESCDELAY=0: a lone ESC is Esc at once.
  EXPECT_EQ(DecodeKey("\x1b", 0, 0).key, Char(27));
}

// Decodes a whole burst as the terminal backend does, with the time past the timeout at the end.
std::vector<Key> DecodeAll(std::string bytes) {
  std::vector<Key> keys;
  while (!bytes.empty()) {
    DecodeResult r = DecodeKey(bytes, 0, kTimeout);
    if (r.kind == DecodeResult::kNeedMore) r = DecodeKey(bytes, kTimeout, kTimeout);
    if (r.kind == DecodeResult::kKey) keys.push_back(r.key);
    bytes.erase(0, r.consumed);
  }
  return keys;
}

TEST(KeyDecoder, BurstOfKeysDecodesInOrder) {
  std::vector<Key> want = {Char('a'),      Scan(72), Char(0x80), Scan(59),
                           Scan(82, true), Char(13), Scan(14),   Char(27)};
  EXPECT_EQ(DecodeAll("a\x1b[A\xd0\x90\x1bOP\x1b[2;2~\r\x1b\x7f\x1b"), want);
}

TEST(KeyDecoder, AnyInputMakesProgressAndNeverStallsAfterTheTimeout) {
  // Random bursts biased towards the bytes of escape sequences and UTF-8. The backend relies
  // on these: a result consumes 1..size bytes, and once the timeout has passed nothing waits
  // for more (else a stray byte would hold up every key after it).
  std::mt19937 random(866);
  const std::string alphabet = std::string("\x1b\x1b\x1b[[O;;~^$@0125AHPZa\x7f\x08\r") +
                               "\xd0\xd1\xe2\x95\x90\x80\xbf\xf0\xc3";
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(1 + random() % 10, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    for (int ms : {0, kTimeout}) {
      DecodeResult r = DecodeKey(bytes, ms, kTimeout);
      SCOPED_TRACE(Show(bytes) + " after " + std::to_string(ms) + " ms");
      if (r.kind == DecodeResult::kNeedMore) {
        ASSERT_EQ(ms, 0);
        ASSERT_EQ(r.consumed, 0u);
      } else {
        ASSERT_GE(r.consumed, 1u);
        ASSERT_LE(r.consumed, bytes.size());
      }
      if (r.kind == DecodeResult::kKey) {
        ASSERT_TRUE(r.key.ch != 0 || r.key.scan != 0);
      }
    }
  }
}

// Bracketed paste (xterm, tmux, VTE, kitty, foot all send it once the program asks with
// ESC [ ? 2004 h): the markers, and the text between them as pasted keys.
TEST(DecodeKey, PasteStartMarker) {
  DecodeResult r = DecodeKey("\x1b[200~abc", 0, kTimeout);
  EXPECT_EQ(r.kind, DecodeResult::kPasteStart);
  EXPECT_EQ(r.consumed, 6u);
  EXPECT_EQ(DecodeKey("\x1b[200", 0, kTimeout).kind, DecodeResult::kNeedMore);
  EXPECT_EQ(DecodeKey("\x1b[201~", 0, kTimeout).kind, DecodeResult::kSkip) << "an end alone";
}

TEST(DecodePastedKey, TextLineEndsAndTheEndMarker) {
  auto pasted = [](int ch) { return Key{static_cast<std::uint8_t>(ch), 0, false, true}; };
  const struct {
    const char* what;
    std::string bytes;
    int ms;
    DecodeResult::Kind kind;
    Key key;
    std::size_t consumed;
  } cases[] = {
      {"a letter", "ab", 0, DecodeResult::kKey, pasted('a'), 1},
      {"a blank", " ", 0, DecodeResult::kKey, pasted(' '), 1},
      {"xterm's line end (CR)", "\rx", 0, DecodeResult::kKey, pasted(13), 1},
      {"CR LF is one line end", "\r\nx", 0, DecodeResult::kKey, pasted(13), 2},
      {"CR last: an LF may follow", "\r", 0, DecodeResult::kNeedMore, {}, 0},
      {"CR last, timed out", "\r", kTimeout, DecodeResult::kKey, pasted(13), 1},
      {"tmux paste-buffer -r keeps LF", "\nx", 0, DecodeResult::kKey, pasted(13), 1},
      {"a tab", "\t", 0, DecodeResult::kKey, pasted(9), 1},
      {"UTF-8 Cyrillic as code page 866", "\xD0\x96", 0, DecodeResult::kKey, pasted(0x86), 2},
      {"a character code page 866 lacks", "\xE2\x82\xAC", 0, DecodeResult::kSkip, {}, 3},
      {"other control bytes are dropped", "\x07", 0, DecodeResult::kSkip, {}, 1},
      {"Backspace in the text is no key", "\x7F", 0, DecodeResult::kSkip, {}, 1},
      {"the end marker", "\x1b[201~x", 0, DecodeResult::kPasteEnd, {}, 6},
      {"the end marker cut short", "\x1b[20", 0, DecodeResult::kNeedMore, {}, 0},
      {"an escape sequence in the text is no command", "\x1b[1;5Hx", 0, DecodeResult::kSkip, {}, 6},
      {"an escape sequence cut short", "\x1b[1;", 0, DecodeResult::kNeedMore, {}, 0},
      {"a lone ESC at the end of a paste", "\x1b", kTimeout, DecodeResult::kSkip, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Show(c.bytes));
    DecodeResult r = DecodePastedKey(c.bytes, c.ms, kTimeout);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.consumed, c.consumed);
    if (c.kind == DecodeResult::kKey) {
      EXPECT_EQ(r.key, c.key) << Describe(r.key);
    }
  }
}

}  // namespace
}  // namespace postrix
