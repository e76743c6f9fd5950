// HeaderWord's own steps, with the work-folder tools acted out by fixed outputs; the real
// tools run in header_word_tools_test.cpp.
#include "netmail/header_word.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>

#include "platform/error.h"
#include "testkit/test_program.h"
#include "tools/tools.h"

namespace postrix {
namespace {

using testkit::TestProgram;

// A test program whose folder has its work folder.
struct ProgramFolder : TestProgram {
  ProgramFolder() { dir.MakeDir("work"); }
};

// These strings are both the keys for queued outputs and the expected entries of runner.lines, so
// they must match the program's command line to the last blank. With one character different, a
// queued output would stay unused and the work file unchanged.
const std::string kDosKoi = "work\\dos_koi work\\subject.tmp work\\subject.tmp >nul";
const std::string kKoiDos = "work\\koi_dos work\\subject.tmp work\\subject.tmp >nul";
const std::string kWinDos = "work\\win_dos work\\subject.tmp work\\subject.tmp >nul";
const std::string kWinDosUtf8 = "work\\win_dos work\\subject.tmp work\\subject.tmp>nul";
const std::string kRavno = "work\\ravno work\\subject.tmp work\\subject.tmp >nul";
// The redirection catches only what the base64 tool prints, in mime64.tmp. The tests act out its
// result in subject.tmp, the file it is given, and so queue outputs under these keys as for the
// converters.
const std::string kEncode = "work\\mime64.exe -e work\\subject.tmp >work\\mime64.tmp";
const std::string kDecode = "work\\mime64.exe work\\subject.tmp >work\\mime64.tmp";

// The same six letters in two code pages. The koi8-r bytes in base64 are 8NLJ18XU, the payload
// used in many cases below.
const std::string kPrivet866 = "\x8F\xE0\xA8\xA2\xA5\xE2";  // Привет
const std::string kPrivetKoi = "\xF0\xD2\xC9\xD7\xC5\xD4";

// Stands in for the tools: each run of a tool replaces work\subject.tmp by the next output
// queued for it (nullopt deletes the file; no output queued leaves the file as it is). What
// the tool found in the file is kept in `seen`.
class FakeTools {
 public:
  // The runner keeps a callback holding this object's address, and t_ is a reference: the object
  // must stay where it is and, like the program, live for as long as commands may run.
  explicit FakeTools(TestProgram& t) : t_(t) {
    t_.runner.action = [this](const std::string& line) { Act(line); };
  }
  // Outputs queue up per command, first in, first out, so a text with two B words needs two
  // kDecode entries, in the order of the words.
  void Queue(const std::string& command, std::optional<std::string> output) {
    outputs_[command].push_back(std::move(output));
  }
  // One entry per tool run, also for runs with no output queued; "-" stands for a missing work
  // file.
  std::vector<std::string> seen;

 private:
  void Act(const std::string& line) {
    // The file must be read before the output below replaces it, or `seen` would show each tool's
    // result instead of its input.
    seen.push_back(t_.dir.Exists("work/subject.tmp") ? t_.dir.Read("work/subject.tmp") : "-");
    // Looking up an unknown command makes an empty queue for it, which then takes the early return
    // and leaves the file alone.
    auto& queue = outputs_[line];
    if (queue.empty()) return;
    // Copied, because pop_front destroys the element that front refers to.
    std::optional<std::string> out = queue.front();
    queue.pop_front();
    // This tests whether there is an output, not whether it is empty: "" writes an empty file,
    // nullopt removes the file. The failure tests below depend on the difference.
    if (out) {
      t_.dir.Write("work/subject.tmp", *out);
    } else {
      std::filesystem::remove(t_.dir.Host("work/subject.tmp"));
    }
  }
  TestProgram& t_;
  std::map<std::string, std::deque<std::optional<std::string>>> outputs_;
};

// The encoder's result as a small mail part: two header lines, an empty line, then base64. The
// expected words hold nothing from above the empty line.
std::string Mime64Output(const std::string& base64_lines) {
  return "Content-Type: application/octet-stream; name=\"subject.tmp\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         base64_lines;
}

TEST(HeaderWordEncode, AsciiTextIsReturnedWithoutRunningATool) {
  ProgramFolder t;
  // A leftover from an earlier call: it must go even though this text needs no tool.
  t.dir.Write("work/subject.tmp", "old");
  EXPECT_EQ(HeaderWord(t.p, "Re: Hello, world", kHeaderEncode), "Re: Hello, world");
  EXPECT_TRUE(t.runner.lines.empty());
  EXPECT_FALSE(t.dir.Exists("work/subject.tmp"));
}

// The encoding tool works on the line with its CR LF; the word must hold the text alone,
// whatever the text's length modulo 3 (taking four characters off the tool's text was only
// right for lengths divisible by 3).
TEST(HeaderWordEncode, WordHoldsExactlyTheConvertedTextForEveryLengthModuloThree) {
  // Traced: the 6 letters and CR LF are 8 bytes, so the tool gives 8NLJ18XUDQo=, while the letters
  // alone give 8NLJ18XU. With "!" the tool's 9 bytes need no padding (IQ0K at the end), yet the
  // word's 7 bytes do (IQ==). The base64 must therefore be decoded, stripped of the line end and
  // encoded again; the third case also has it broken over two lines.
  struct Case {
    std::string text866, koi, tool_base64, word;
  } cases[] = {
      {kPrivet866, kPrivetKoi, "8NLJ18XUDQo=\r\n", "=?koi8-r?B?8NLJ18XU?="},
      {kPrivet866 + "!", kPrivetKoi + "!", "8NLJ18XUIQ0K\r\n", "=?koi8-r?B?8NLJ18XUIQ==?="},
      {kPrivet866 + "!!", kPrivetKoi + "!!", "8NLJ18XU\r\nISENCg==\r\n",  // on two lines
       "=?koi8-r?B?8NLJ18XUISE=?="},
  };
  for (const Case& c : cases) {
    ProgramFolder t;
    FakeTools tools(t);
    tools.Queue(kDosKoi, c.koi + "\r\n");
    tools.Queue(kEncode, Mime64Output(c.tool_base64));
    EXPECT_EQ(HeaderWord(t.p, c.text866, kHeaderEncode), c.word);
    EXPECT_EQ(t.runner.lines, (std::vector<std::string>{kDosKoi, kEncode}));
    EXPECT_EQ(tools.seen.front(), c.text866 + "\r\n");
  }
}

TEST(HeaderWordEncode, Windows1251WhenTheMarkerFileExists) {
  ProgramFolder t;
  t.dir.Write("work/dos_koi.old", "");
  FakeTools tools(t);
  // No converter output is queued, so the word comes from this base64 alone: A8 E6 0D 0A loses its
  // last two bytes and is encoded again as qOY=.
  tools.Queue(kEncode, Mime64Output("qOYNCg==\r\n"));  // Ёж in windows-1251, CR LF
  EXPECT_EQ(HeaderWord(t.p, "\xF0\xA6", kHeaderEncode), "=?windows-1251?B?qOY=?=");
}

TEST(HeaderWordEncode, TextUnchangedWhenTheToolLeavesNoFile) {
  ProgramFolder t;
  FakeTools tools(t);
  // With the work file gone there is no base64 to build a word from, and the caller gets the text
  // back in code page 866, not an empty string.
  tools.Queue(kEncode, std::nullopt);
  EXPECT_EQ(HeaderWord(t.p, kPrivet866, kHeaderEncode), kPrivet866);
}

// Encoded words hold at most 75 characters (the first at most its room) and whole characters
// only; joined again, their payloads are the text.
TEST(EncodedWords, WordsOfAtMost75CharactersCutBetweenCharacters) {
  // The sizes follow from whole base64 groups, 3 bytes in 4 characters. For koi8-r the frame
  // =?koi8-r?B? and ?= takes 13 of 75 characters; the remaining 62 hold 15 groups, or 45 bytes.
  // The windows-1251 frame takes 19, leaving 14 groups, or 42 bytes; so does koi8-r in a room of
  // 69. For utf-8 the limit is 45 bytes, which would cut the four-byte sign that starts at byte
  // 44, so the word ends before it.
  const struct {
    const char* note;
    std::string bytes, charset;
    std::size_t room;
    bool atBlanks;
    std::vector<std::size_t> sizes;  // bytes per word
  } cases[] = {
      {"koi8-r: 45 bytes a word", std::string(100, '\xC1'), "koi8-r", 75, false, {45, 45, 10}},
      {"windows-1251: 42 bytes a word",
       std::string(50, '\xE0'),
       "windows-1251",
       75,
       false,
       {42, 8}},
      {"the first word in its room", std::string(50, '\xC1'), "koi8-r", 69, false, {42, 8}},
      {"no room for a letter: a whole word", std::string(10, '\xC1'), "koi8-r", 10, false, {10}},
      {"utf-8: two-byte letters stay whole",
       std::string(30, 'x') + std::string(10, 'a') + "\xD0",
       "utf-8",
       75,
       false,
       {41}},
      {"utf-8: a four-byte sign is never cut",
       "\xD0\x96" + std::string(42, 'x') + "\xF0\x9F\x98\x80",
       "utf-8",
       75,
       false,
       {44, 4}},
      {"cut after a blank when asked",
       "\xC1\xC1 " + std::string(50, '\xC1'),
       "koi8-r",
       75,
       true,
       {3, 45, 5}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> words = EncodedWords(c.bytes, c.charset, c.room, c.atBlanks);
    std::vector<std::size_t> sizes;
    std::string joined;
    const std::string prefix = "=?" + c.charset + "?B?";
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Ten characters past the prefix hold ?= and eight of base64, six bytes, enough for the
      // longest UTF-8 character. A smaller room is not binding: with koi8-r the bound is 21, so a
      // room of 69 is checked as given, but for 10 the limit is 75.
      EXPECT_LE(words[i].size(), i == 0 && c.room >= prefix.size() + 10 ? c.room : 75u)
          << c.note << ": " << words[i];
      // Must stop the test here, since the length computed for substr below would wrap around on a
      // word shorter than its frame.
      ASSERT_TRUE(words[i].starts_with(prefix) && words[i].ends_with("?=")) << words[i];
      const std::string bytes =
          tools::DecodeMime64(words[i].substr(prefix.size(), words[i].size() - prefix.size() - 2))
              .bytes;
      sizes.push_back(bytes.size());
      joined += bytes;
    }
    EXPECT_EQ(sizes, c.sizes) << c.note;
    EXPECT_EQ(joined, c.bytes) << c.note;
    std::string text;
    // The joined form is the same words with exactly one blank between them and none at either
    // end.
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    EXPECT_EQ(JoinedEncodedWords(c.bytes, c.charset, c.room, c.atBlanks), text) << c.note;
  }
}

// Folding cuts before a blank, so that unfolding (taking the line ends out) gives the line back.
TEST(FoldHeaderLine, CutBeforeBlanksIntoLinesOf78) {
  // 11 characters of prefix, 62 of payload and 2 of ending make 75. With its leading blank such a
  // word fits a line of 78, but after "Subject: " it would reach 84.
  const std::string word75 = "=?koi8-r?B?" + std::string(62, 'A') + "?=";
  const std::string longWord(100, 'w');
  using Lines = std::vector<std::string>;
  // 78 is a goal, not a hard limit: the long word stays whole at 101 characters with its blank,
  // and in the last case the first line runs to 82, because the cut falls at the last blank, the
  // one right before the x.
  const struct {
    const char* note;
    std::string line;
    Lines lines;
  } cases[] = {
      {"short: as it is", "Subject: hello", {"Subject: hello"}},
      {"a word of 75 after the name goes on a line of its own",
       "Subject: " + word75 + " " + word75,
       {"Subject:", " " + word75, " " + word75}},
      {"as much as fits stays on the first line",
       "Subject: ab " + word75,
       {"Subject: ab", " " + word75}},
      {"a word longer than a line stays whole",
       "Subject: " + longWord + " end",
       {"Subject:", " " + longWord, " end"}},
      {"a line of blanks alone is never made",
       "To:" + std::string(80, ' ') + "x",
       {"To:" + std::string(79, ' '), " x"}},
  };
  for (const auto& c : cases) {
    const Lines lines = FoldHeaderLine(c.line);
    EXPECT_EQ(lines, c.lines) << c.note;
    // Nothing is put between the lines, as each continuation line keeps the blank it was cut
    // before.
    std::string unfolded;
    for (const std::string& l : lines) unfolded += l;
    EXPECT_EQ(unfolded, c.line) << c.note;
  }
}

TEST(HeaderWordDecode, CommandsAndWorkFileForEachFormAndCharset) {
  // No output is queued, so each tool leaves the file as it is, and only the commands and the
  // first tool's input are checked. A B payload gets == unless it already ends in =, so 8NLJ18XU
  // becomes 8NLJ18XU== but 0J8= stays. In a Q payload _ becomes =20, so that a blank at the end of
  // the line is not lost. The form picks the first tool, the charset the second, if any.
  struct Case {
    std::string text;
    int mode;
    std::string written;  // the work file as the first tool finds it
    std::vector<std::string> commands;
    std::string note;
  } cases[] = {
      {"=?koi8-r?B?8NLJ18XU?=", 1, "8NLJ18XU==\r\n", {kDecode, kKoiDos}, "B word, padded"},
      {"=?koi8-r?b?8NLJ18XU?=", 1, "8NLJ18XU==\r\n", {kDecode, kKoiDos}, "b as Python writes"},
      {"=?koi8-r?B?8NLJ18XUIQ==?=", 1, "8NLJ18XUIQ==\r\n", {kDecode, kKoiDos}, "ends in ="},
      {"=?windows-1251?Q?=D1=F2_=E8?=",
       1,
       "=D1=F2=20=E8\r\n",
       {kRavno, kWinDos},
       "Q word: _ is a blank, kept at a line end"},
      {"=?windows-1251?q?a=5Fb?=", 1, "a=5Fb\r\n", {kRavno, kWinDos}, "q, an encoded _"},
      {"=?windows-1251?q?=E2_?=", 1, "=E2=20\r\n", {kRavno, kWinDos}, "a blank at the end"},
      {"=?us-ascii?q?Meeting_moved?=", 1, "Meeting=20moved\r\n", {kRavno}, "ascii: no charset"},
      {"=?UTF-8?B?0J8=?=", 1, "0J8=\r\n", {kDecode}, "utf-8 in capitals: converted without tools"},
      {"=?utf8?q?x?=", 1, "x\r\n", {kRavno}, "utf8, no dash"},
      {"=?koi8-r?Q?a?= =?koi8-r?b?QQ?=",
       1,
       "a\r\n",
       {kRavno, kDecode, kKoiDos},
       "the form of each word its own"},
      {"=?koi8-r?B?8NLJ18XU?=", -1, "8NLJ18XU==\r\n", {kDecode}, "mode -1: no charset"},
      {"=?koi8-r?B?8NLJ18XU?=", 3, "8NLJ18XU==\r\n", {kDecode, kKoiDos}, "mode 3 is mode 1"},
      {"Re: 1251 problems", 1, "Re: 1251 problems\r\n", {kWinDos}, "plain text naming 1251"},
      {"Hello", 1, "Hello\r\n", {kKoiDos}, "plain text: koi8-r"},
      {"=?cp866?B?j+A=?=", 1, "j+A=\r\n", {kDecode}, "cp866: no conversion"},
      {"=?koi8-r?B?8NLJ18XU",
       1,
       "=?koi8-r?B?8NLJ18XU\r\n",
       {kKoiDos},
       "no ?= : no word, the text is converted as it is"},
  };
  for (const Case& c : cases) {
    ProgramFolder t;
    FakeTools tools(t);
    HeaderWord(t.p, c.text, c.mode);
    EXPECT_EQ(t.runner.lines, c.commands) << c.note;
    // Must stop the test if no tool ran, because front of an empty vector is undefined.
    ASSERT_FALSE(tools.seen.empty()) << c.note;
    EXPECT_EQ(tools.seen.front(), c.written) << c.note;
  }
}

TEST(HeaderWordDecode, ResultIsTheFirstLineOfTheWorkFileAndABlank) {
  ProgramFolder t;
  FakeTools tools(t);
  tools.Queue(kDecode, kPrivetKoi + "\r\n");
  tools.Queue(kKoiDos, kPrivet866 + "\r\nsecond line\r\n");
  EXPECT_EQ(HeaderWord(t.p, "=?koi8-r?B?8NLJ18XU?=", kHeaderDecode), kPrivet866 + " ");
}

// Adjacent words of one charset are decoded in order and converted as one run of bytes;
// the blanks between them vanish.
TEST(HeaderWordDecode, AdjacentWordsJoinWithoutTheBlanksBetweenThem) {
  ProgramFolder t;
  FakeTools tools(t);
  tools.Queue(kDecode, "ONE");
  tools.Queue(kDecode, "TWO");
  // The charset names differ in case yet count as one set, so the converter runs once, on ONETWO.
  // Converting each word alone would give a second kKoiDos run.
  EXPECT_EQ(HeaderWord(t.p, "=?koi8-r?B?AAAA?= \t =?KOI8-R?B?BBBB?=", kHeaderDecode), "ONETWO ");
  EXPECT_EQ(tools.seen, (std::vector<std::string>{"AAAA==\r\n", "BBBB==\r\n", "ONETWO\r\n"}));
  EXPECT_EQ(t.runner.lines, (std::vector<std::string>{kDecode, kDecode, kKoiDos}));
}

TEST(HeaderWordDecode, TextAroundTheWordsStays) {
  // QQ is written to the work file as QQ== and read back unchanged. The blank closing each result
  // is added by the decoder; blanks next to plain text stay, while those between two words go,
  // even when the charsets differ.
  struct Case {
    std::string text, result, note;
  } cases[] = {
      // The tools are not acted out, so each word reads as its payload.
      {"=?koi8-r?B?QQ?= x", "QQ== x ", "one character after the blank"},
      {"=?koi8-r?B?QQ?= ", "QQ== ", "a blank alone after the word is no text"},
      {"Re: =?koi8-r?B?QQ?=", "Re: QQ== ", "text before the word"},
      {"Re:=?koi8-r?B?QQ?=", "Re:QQ== ", "text right before the word"},
      {"=?koi8-r?b?QQ?= HTML)", "QQ== HTML) ", "plain text after the word"},
      {"Fwd: =?koi8-r?B?QQ?= =?utf-8?B?Uw?= [2]", "Fwd: QQ==Uw== [2] ",
       "two charsets side by side, text on both sides"},
      {"a =?x?B?QQ?= b =?x?B?QQ?= c", "a QQ== b QQ== c ", "text between words stays"},
  };
  for (const Case& c : cases) {
    ProgramFolder t;
    EXPECT_EQ(HeaderWord(t.p, c.text, kHeaderDecode), c.result) << c.note;
  }
}

TEST(HeaderWordDecode, EmptyConverterOutputFailsAndAMissingWorkFileKeepsThePayload) {
  {
    ProgramFolder t;
    FakeTools tools(t);
    // An empty file after the charset converter is an error, unlike an empty file after the
    // decoder, which the next block accepts as a word of no bytes.
    tools.Queue(kKoiDos, "");
    try {
      HeaderWord(t.p, "=?koi8-r?B?8NLJ18XU?=", kHeaderDecode);
      FAIL() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kErrInputPastEnd);
    }
  }
  {
    ProgramFolder t;
    FakeTools tools(t);
    tools.Queue(kDecode, "");  // a word of no bytes
    EXPECT_EQ(HeaderWord(t.p, "=?utf-8?B?8NLJ18XU?=", kHeaderDecode), " ");
  }
  {
    ProgramFolder t;
    FakeTools tools(t);
    // The first decoder run deletes the file. That word falls back to its payload as it stood in
    // the text, without the added ==, and the next word is still decoded, since its payload is
    // written to a new file.
    tools.Queue(kDecode, std::nullopt);
    tools.Queue(kDecode, "X");
    EXPECT_EQ(HeaderWord(t.p, "=?cp866?B?8NLJ18XU?= =?cp866?B?QQ?=", kHeaderDecode),
              "8NLJ18XUX ");  // the first word kept its payload, unpadded
  }
}

TEST(HeaderWordDecode, LongChainOfWordsDecodesEveryWord) {
  ProgramFolder t;
  std::string text;
  for (int i = 0; i < 500; ++i) text += "=?koi8-r?B?QQ?= ";
  text += "=?koi8-r?B?QQ?=";
  const std::string result = HeaderWord(t.p, text, kHeaderDecode);
  EXPECT_EQ(result.size(), 501u * 4 + 1);  // "QQ==" each: no tool is acted out
  // One decoder run for each of the 501 words and a single koi_dos run, as they share one charset
  // and are joined before conversion.
  EXPECT_EQ(t.runner.lines.size(), 501u + 1);
}

TEST(HeaderWord, OtherModesReturnTheTextAndOnlyDeleteTheWorkFile) {
  for (int mode : {0, 5, -2}) {
    ProgramFolder t;
    // Put there to show that modes outside the known ones still clear the work file, though they
    // return the word undecoded.
    t.dir.Write("work/subject.tmp", "old");
    EXPECT_EQ(HeaderWord(t.p, "=?koi8-r?B?QQ?=", mode), "=?koi8-r?B?QQ?=");
    EXPECT_TRUE(t.runner.lines.empty());
    EXPECT_FALSE(t.dir.Exists("work/subject.tmp"));
  }
}

TEST(HeaderWordFileName, DecodedNameBecomesAShortName) {
  ProgramFolder t;
  FakeTools tools(t);
  // отчёт.за.май.doc in code page 866, as the charset converter leaves it.
  tools.Queue(kKoiDos, "\xAE\xE2\xE7\xF1\xE2.\xA7\xA0.\xAC\xA0\xA9.doc\r\n");
  // The dots before the last five characters and the ё become _, and the part before .doc is then
  // cut to eight characters. The blank that decoding adds stays after the short name.
  EXPECT_EQ(HeaderWord(t.p, "=?koi8-r?B?AAAA?=", kHeaderFileName), "OTC_T_ZA.DOC ");
}

// A long attachment name comes as two words: the short name is made of the whole name.
TEST(HeaderWordFileName, ANameInTwoWordsIsOneName) {
  ProgramFolder t;
  FakeTools tools(t);
  // The extension arrives only with the second word, so the name must be shortened after joining:
  // "quarterly report final.txt" gives QUARTERL and TXT.
  tools.Queue(kDecode, "quarterly report");
  tools.Queue(kDecode, " final.txt");
  EXPECT_EQ(HeaderWord(t.p, "=?koi8-r?B?AAAA?=\t=?koi8-r?B?BBBB?=", kHeaderFileName),
            "QUARTERL.TXT ");
}

// Mode -1 converts none of the pieces: the words' bytes and the plain text as they are.
TEST(HeaderWordDecodeRaw, NoPieceIsConverted) {
  ProgramFolder t;
  FakeTools tools(t);
  tools.Queue(kDecode, "\xD0\x9F");  // П in UTF-8
  tools.Queue(kRavno, "\xF0\r\n");   // П in koi8-r
  // The blank after the plain byte C1 stays, the one between the two words goes, and the CR LF
  // left by ravno is dropped.
  EXPECT_EQ(HeaderWord(t.p, "\xC1 =?utf-8?B?0J8=?= =?koi8-r?Q?=F0?=", kHeaderDecodeRaw),
            "\xC1 \xD0\x9F\xF0 ");
  EXPECT_EQ(t.runner.lines, (std::vector<std::string>{kDecode, kRavno}));
}

// Traced: in archive.tar.gz the last five characters are ar.gz, so the first dot becomes _ and
// ARCHIVE_TAR is cut to ARCHIVE_. All of a.b.c lies within the last five, so its first dot splits
// the name and the second becomes _. A backquote in the name is refused, yet Ъ and Ь turn into
// one: the refusal applies to the characters given, not to what the table puts in their place.
TEST(ShortFileName, Rules) {
  struct Case {
    std::string name, file, note;
  } cases[] = {
      {"\xAE\xE2\xE7\xF1\xE2.\xA7\xA0.\xAC\xA0\xA9.doc", "OTC_T_ZA.DOC", "Ё is not in the table"},
      {"verylongname", "VERYLONG", "no dot: eight characters"},
      {"report.txt", "REPORT.TXT", "a DOS name stays"},
      {"archive.tar.gz", "ARCHIVE_.GZ", "dots before the last five characters become _"},
      {"a.b.c", "A.B_C", "a later dot within the last five becomes _"},
      {"my file!.htm", "MY_FILE_.HTM", "blank and ! are refused"},
      {"[x]^~`/\\.q", "_X______.Q", "brackets, caret, tilde, backquote, slashes"},
      {"a;b=c@{d}.|", "A;B=C@{D.|", "characters DOS accepts stay"},
      {"\x9A\x9C\x80\x9F.\xF0\xFC", "``AJ.__", "Ъ Ь А Я; bytes outside the table"},
      {"\x7F\x01"
       "x",
       "__X", "DEL and controls"},
      {"", "", "empty"},
      {".", "_", "a lone dot would name the folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortFileName(c.name), c.file) << c.note;
}

// The states as the decode tests show them: 0 no conversion, 1 koi8-r, 2 windows-1251, 3 utf-8. A
// text naming no set counts as koi8-r. Names are found anywhere in the text, not just inside a
// word, and their order there does not matter: "utf-8 and 1251" is 3 and "koi8 ascii" is 1.
TEST(HeaderCharset, LaterTestsWin) {
  struct Case {
    std::string text;
    int state;
  } cases[] = {
      {"Hello", 1},
      {"=?us-ascii?q?x?=", 0},
      {"=?cp866?B?x?=", 0},
      {"=?unknown-8bit?B?x?=", 0},
      {"=?KOI8-R?B?x?=", 1},
      {"=?windows-1251?B?x?=", 2},
      {"=?utf-8?B?x?=", 3},
      {"=?utf8?B?x?=", 3},
      {"ascii koi 1251 utf-8", 3},  // the last test that matches wins
      {"utf-8 and 1251", 3},
      {"koi8 ascii", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderCharset(c.text), c.state) << c.text;
}

}  // namespace
}  // namespace postrix
