#include "netmail/utf8_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp866.h"
#include "testkit/fixture_mail.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TempDir;
using testkit::TestProgram;

std::string Utf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

const std::string kPrivetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
const std::string kPrivet866 = "\x8F\xE0\xA8\xA2\xA5\xE2";

TEST(Utf8ToCp866, EveryCharacterOfCodePage866BecomesItsByte) {
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t c = Cp866Glyph(static_cast<std::uint8_t>(b));
    if (c == 0x00A0) continue;  // the no-break space becomes a blank (below)
    EXPECT_EQ(Utf8ToCp866(Utf8(c)), std::string(1, static_cast<char>(b))) << "byte " << b;
  }
}

// Characters the 66 letters do not cover, as today's mail clients write them.
TEST(Utf8ToCp866, OtherCharactersGetTheirCodePage866FormOrAPlainStandIn) {
  struct Case {
    std::string utf8, cp866, note;
  } cases[] = {
      {"\xD0\x84\xD1\x94\xD0\x87\xD1\x97", "\xF2\xF3\xF4\xF5", "Ukrainian Є є Ї ї"},
      {"\xD0\x8E\xD1\x9E", "\xF6\xF7", "Belarusian Ў ў"},
      {"\xD0\x86\xD1\x96\xD2\x90\xD2\x91", "Ii\x83\xA3", "І і Ґ ґ: look-alikes"},
      {"\xE2\x84\x96 5, 20\xC2\xB0", "\xFC 5, 20\xF8", "numero and degree signs"},
      {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x95\x91", "\xDA\xC4\xBF\xBA", "box drawing"},
      {"a \xE2\x80\x94 b \xE2\x80\x93 c", "a - b - c", "em and en dashes"},
      {"\xC2\xAB\xD0\x94\xC2\xBB \xE2\x80\x9C"
       "x\xE2\x80\x9D \xE2\x80\x9Ey",
       "\"\x84\" \"x\" \"y", "guillemets and curly double quotes"},
      {"it\xE2\x80\x99s \xE2\x80\x98q\xE2\x80\x99", "it's 'q'", "single quotes"},
      {"\xD0\xB8 \xD1\x82.\xD0\xB4.\xE2\x80\xA6", "\xA8 \xE2.\xA4....", "ellipsis"},
      {"10\xC2\xA0\xD0\xBA\xD0\xBC", "10 \xAA\xAC", "no-break space"},
      {"\xEF\xBB\xBFso\xC2\xAD"
       "ft\xE2\x80\x8B!",
       "soft!", "BOM, soft hyphen, zero-width space"},
      {"\xF0\x9F\x99\x82 \xE4\xB8\xAD", "? ?", "emoji and CJK"},
      {"\xE2\x84\xA2\xD0\x94\xC2\xA9\xC2\xA9", "(TM)\x84(c)(c)",
       "stand-ins longer than their characters, the text going on after them"},
      {"Ren\xC3\xA9"
       "e \xC3\x85"
       "se \xC3\x98ster \xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "Renee Ase Oster Lodz", "accented Latin letters: their base letters"},
      {"Stra\xC3\x9F"
       "e \xC3\x86sir \xC5\x92"
       "uvre",
       "Strasse AEsir OEuvre", "ss, AE, OE"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", kPrivet866, "not UTF-8: windows-1251, as a mislabelled mail is"},
      {"\xD0", "\x90", "a cut sequence: the byte as windows-1251 (Р)"},
      {"\xD0"
       "A\xD1",
       "\x90"
       "A\x91",
       "a Cyrillic lead byte without its second: windows-1251 (Р, С)"},
      {"\xC0\xAF", "\x80\xF4", "an overlong form is no UTF-8: windows-1251 А Ї"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp866(c.utf8), c.cp866) << c.note;
}

TEST(Utf8ToCp866, TheRussianLetters) {
  std::string utf8, cp866;
  for (char32_t c = 0x410; c <= 0x44F; ++c) utf8 += Utf8(c);
  for (int b = 0x80; b < 0xB0; ++b) cp866 += static_cast<char>(b);
  for (int b = 0xE0; b < 0xF0; ++b) cp866 += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp866(utf8 + Utf8(0x401) + Utf8(0x451)), cp866 + "\xF0\xF1");
}

TEST(IsUtf8Text, WellFormedWithACharacterAboveAscii) {
  EXPECT_TRUE(IsUtf8Text(kPrivetUtf8));
  EXPECT_FALSE(IsUtf8Text("plain"));
  EXPECT_FALSE(IsUtf8Text("\xE1\xD2\xC8\xC9\xD7"));  // koi8-r
  EXPECT_FALSE(IsUtf8Text(kPrivetUtf8 + "\xFF"));
}

// Each text is read as a conversion of its own would read it, whatever the texts before it
// left: a stateful set (ISO-2022-JP shifted into JIS X 0208, UTF-7 inside a base64 run) starts
// again in its initial state, and many sets one after the other each stay themselves.
TEST(ForeignCharsetToUtf8, EachTextFromTheSetsInitialState) {
  const std::string kTsciiSyllable = "\xE0\xAE\xB8\xE0\xAF\x8D\xE0\xAE\xB0\xE0\xAF\x80";
  struct Case {
    const char* charset;
    std::string bytes, utf8;
  } cases[] = {
      {"ISO-2022-JP", "\x1B$B", ""},  // shifted, never shifted back
      {"ISO-2022-JP", "ab", "ab"},
      {"UTF-7", "+BB8-", kPrivetUtf8.substr(0, 2)},
      {"UTF-7", "+BB8", kPrivetUtf8.substr(0, 2)},  // the run left open
      {"UTF-7", "ab", "ab"},
      {" iso-8859-1 ", "Ren\xE9", "Ren\xC3\xA9"},
      {"no-such-set", "x", "(none)"},
      {"", "x", "(none)"},
      // A set whose letters take more than four bytes in UTF-8 (0x82 is a syllable of four
      // code points): the text gets the room of its own size (56 bytes here, where it runs
      // out), also after a long text before it.
      {"ISO-8859-1", std::string(1000, 'a'), std::string(1000, 'a')},
      {"TSCII", std::string(10, '\x82'),
       kTsciiSyllable + kTsciiSyllable + kTsciiSyllable + kTsciiSyllable +
           kTsciiSyllable.substr(0, 6) + "??"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      std::string utf8;
      EXPECT_EQ(ForeignCharsetToUtf8(c.charset, c.bytes, utf8) ? utf8 : "(none)", c.utf8)
          << c.charset << " " << c.bytes << ", round " << round;
    }
    // More sets than are kept open at once, each reading 0xC0 as its own letter.
    const std::pair<const char*, char32_t> sets[] = {
        {"ISO-8859-1", U'\u00C0'},  {"ISO-8859-5", U'\u0420'}, {"KOI8-R", U'\u044E'},
        {"CP1251", U'\u0410'},      {"CP1252", U'\u00C0'},     {"ISO-8859-2", U'\u0154'},
        {"ISO-8859-7", U'\u0390'},  {"CP437", U'\u2514'},      {"CP850", U'\u2514'},
        {"MACCYRILLIC", U'\u0458'}, {"ISO-8859-15", U'\u00C0'}};
    for (const auto& [set, letter] : sets) {
      std::string utf8;
      EXPECT_TRUE(ForeignCharsetToUtf8(set, "a\xC0", utf8)) << set;
      EXPECT_EQ(utf8, "a" + Utf8(letter)) << set << ", round " << round;
    }
  }
  EXPECT_TRUE(HasConversionToUtf8("KOI8-R"));
  EXPECT_FALSE(HasConversionToUtf8("no-such-set"));
}

TEST(SpacePunctuation, OnlyBetweenTwoCyrillicLetters) {
  const std::string da = "\xA4\xA0", net = "\xAD\xA5\xE2", konec = "\x8A\xAE\xAD\xA5\xE6";
  struct Case {
    std::string in, out;
  } cases[] = {
      {da + "," + net, da + ", " + net},
      {konec + "." + konec, konec + ". " + konec},
      {da + ", " + net, da + ", " + net},
      {"3.14 v1.2 example.com a,b", "3.14 v1.2 example.com a,b"},
      {"http://example.com/a,b?x=1.5", "http://example.com/a,b?x=1.5"},
      {"http://" + da + "." + net + "/" + da + "," + net,
       "http://" + da + "." + net + "/" + da + "," + net},
      {"ivan@" + da + "." + net, "ivan@" + da + "." + net},
      {da + ".", da + "."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SpacePunctuation(c.in), c.out) << c.in;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string Words(int count, const std::string& word) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + word;
  return text;
}

TEST(ConvertUtf8File, DecodesReflowsAndConvertsWithoutAnyTool) {
  const std::string a40(40, 'a'), b40(40, 'b'), long_word(100, 'w');
  struct Case {
    Utf8Transfer transfer;
    std::string in, out, note;
  } cases[] = {
      {Utf8Transfer::kQuotedPrintable, "  " + kPrivetUtf8 + "  \r\n", Lines({"   " + kPrivet866}),
       "one word: once, with the paragraph indent"},
      {Utf8Transfer::kQuotedPrintable, "a=3Db =3D=3d\r\n", Lines({"   a=b =="}),
       "every escape decodes"},
      {Utf8Transfer::kQuotedPrintable, "=D0=9F=D1=80=D0=B8=\r\n=D0=B2=\r\n=D0=B5=D1=82\r\n",
       Lines({"   " + kPrivet866}), "every soft line break joins"},
      {Utf8Transfer::kQuotedPrintable, "End. =\r\n next\r\n", Lines({"   End.  next"}),
       "a soft break after a blank keeps the blanks around it"},
      {Utf8Transfer::kPlain, "x=3D ====\r\nnext=\r\n", Lines({"   x=3D ==== next="}),
       "decoded text: no escapes, no soft breaks"},
      {Utf8Transfer::kPlain, "one\r\ntwo\r\n\r\n\r\nthree\r\n",
       Lines({"   one two", "", "   three"}), "an empty line ends a paragraph"},
      {Utf8Transfer::kPlain, "Hi!\r\nyou\r\n", Lines({"   Hi!", "", "   you"}),
       "a line ending in ! ends a paragraph"},
      {Utf8Transfer::kPlain, a40 + "\r\n" + b40 + "\r\n", Lines({"   " + a40, b40}),
       "a line that does not fit starts the next"},
      {Utf8Transfer::kPlain, long_word + "\r\n",
       Lines({"   " + long_word.substr(0, 74), long_word.substr(74)}),
       "a word longer than a line is cut"},
      {Utf8Transfer::kPlain, "I wrote:\r\n> first  line\r\n>> second\r\nreply\r\n",
       Lines({"   I wrote:", "> first  line", ">> second", "   reply"}),
       "quoted lines stay as they are"},
      {Utf8Transfer::kPlain, "> " + Words(20, "word") + "\r\n",
       Lines({"> " + Words(15, "word"), "> " + Words(5, "word")}),
       "a long quoted line is wrapped with its quote marks"},
      {Utf8Transfer::kPlain, "a,b 3.14\r\n", Lines({"   a,b 3.14"}), "Latin text unchanged"},
      {Utf8Transfer::kPlain, "", Lines({""}), "an empty file gives one empty line"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.dir.Write("work/message.tmp", c.in);
    ConvertUtf8File(t.p, "work\\message.tmp", c.transfer);
    EXPECT_EQ(t.dir.Read("work/message.tmp"), c.out) << c.note;
    EXPECT_FALSE(t.dir.Exists("work/unicode.tmp")) << c.note;
    EXPECT_TRUE(t.runner.lines.empty()) << c.note;
  }
}

TEST(ConvertUtf8File, LongParagraphsAreFilledUnder78Columns) {
  std::string in;
  for (int i = 0; i < 3; ++i) in += Words(60, kPrivetUtf8 + ",") + "\r\n\r\n";
  TestProgram t;
  t.dir.Write("work/message.tmp", in);
  ConvertUtf8File(t.p, "work\\message.tmp", Utf8Transfer::kPlain);
  std::istringstream out(t.dir.Read("work/message.tmp"));
  int words = 0, empty = 0;
  for (std::string line; std::getline(out, line);) {
    line.pop_back();  // CR
    EXPECT_LT(line.size(), 78u) << line;
    if (line.empty()) ++empty;
    for (std::size_t at = line.find(kPrivet866); at != std::string::npos;
         at = line.find(kPrivet866, at + 1)) {
      ++words;
    }
  }
  EXPECT_EQ(words, 180);
  EXPECT_EQ(empty, 2);
}

// The text parts of the fixture mails that are utf-8 (not attached files), decoded by Python's
// email package, through ConvertUtf8File: every letter and digit arrives once and in order, and no
// line reaches 80 columns. The raw quoted-printable parts go through the decoding path, the others
// as decoded text.
TEST(ConvertUtf8File, Utf8TextPartsOfTheFixtureMailsArriveWhole) {
  const std::string fixtures = testkit::kFixtureMail;
  if (!std::filesystem::exists(fixtures)) GTEST_SKIP() << "fixture mails not found at " << fixtures;
  const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  TempDir judge;
  std::ofstream(judge.Host("judge.py")) << R"PY(
import email, os, sys
root, out = sys.argv[1], sys.argv[2]
def skeleton(text):
    kept = ''
    for c in text:
        try:
            if c.isalnum(): kept += c.encode('cp866').decode('cp866')
        except UnicodeError:
            pass
    return kept
n = 0
for folder in ['generated', 'real']:
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if not name.endswith('.txt'):
            continue
        msg = email.message_from_bytes(open(os.path.join(root, folder, name), 'rb').read())
        for part in msg.walk():
            if part.get_content_type() != 'text/plain' or part.get_filename() or \
               (part.get_content_charset() or '').lower() not in ('utf-8', 'utf8'):
                continue
            try:
                text = part.get_payload(decode=True).decode('utf-8')
            except UnicodeError:
                continue  # labelled utf-8 but is not
            qp = part.get('content-transfer-encoding', '').lower() == 'quoted-printable'
            data = part.get_payload(decode=False).encode('ascii') if qp else \
                part.get_payload(decode=True)
            n += 1
            base = os.path.join(out, '%s-%d' % (name, n))
            open(base + ('.qp' if qp else '.plain'), 'wb').write(data)
            open(base + '.skeleton', 'wb').write(skeleton(text).encode('cp866'))
)PY";
  const std::string cmd = python + " " + judge.Host("judge.py") + " " + fixtures + " " +
                          judge.path() + " 2>" + judge.Host("err");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(judge.path())) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".qp" && ext != ".plain") continue;
    ++parts;
    SCOPED_TRACE(entry.path().filename().string());
    TestProgram t;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    t.dir.Write("work/message.tmp", bytes.str());
    ConvertUtf8File(t.p, "work\\message.tmp",
                    ext == ".qp" ? Utf8Transfer::kQuotedPrintable : Utf8Transfer::kPlain);
    const std::string out = t.dir.Read("work/message.tmp");
    std::string skeleton;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LT(line.size(), 81u) << line;  // with its CR
      for (char c : line) {
        const char32_t u = Cp866Glyph(static_cast<std::uint8_t>(c));
        const bool letter = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
                            (u >= 0x400 && u < 0x460);
        if (letter) skeleton += c;
      }
    }
    std::filesystem::path expected_path = entry.path();
    expected_path.replace_extension(".skeleton");
    std::ifstream expected_in(expected_path, std::ios::binary);
    std::ostringstream expected;
    expected << expected_in.rdbuf();
    EXPECT_EQ(skeleton, expected.str());
  }
  EXPECT_GE(parts, 5) << "the judge found few utf-8 text parts";
}

}  // namespace
}  // namespace postrix
