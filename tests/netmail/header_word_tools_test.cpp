// HeaderWord with the real conversion tools in a program folder, judged by Python's email
// package: the words we make must decode to our text, and the words real mail clients make
// must decode to theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "netmail/header_word.h"
#include "netmail/tool_calls.h"
#include "testkit/fixture_mail.h"
#include "testkit/hex.h"
#include "testkit/own_tools.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::Hex;
using testkit::Unhex;

using testkit::TempDir;

const std::string kBinDir = POSTRIX_BIN_DIR;
const std::string kFixtures = testkit::kFixtureMail;

// The judge. "decode FILE": each line of FILE is the hex of one encoded word; prints the hex
// of its decoded text in code page 866. "client-words": encoded words as Python writes them
// (lower-case b and q), each line the hex of the word and of the text in code page 866.
// "fixtures DIR": every encoded word of the header blocks of the mails in DIR whose charset
// the program knows and whose text it can convert, and every subject (unfolded) that holds a
// word or is plain ASCII, with the manifest's subject: kind, file, hex input, hex expected.
// "header-texts": texts with plain text and several words, each the hex of the text and of its
// decoding in code page 866.
const char* kJudge = R"PY(
import csv, email.charset, email.header, os, re, sys

WORD = re.compile(rb'=\?([^?]+)\?([bBqQ])\?([^?]*)\?=')
KNOWN = {'koi8-r', 'windows-1251', 'utf-8', 'us-ascii'}

def convertible(text):
    return all(32 <= ord(c) < 127 or 'А' <= c <= 'я' or c in 'Ёё' for c in text)

def decode(word):
    return ''.join(b.decode(cs or 'ascii') if isinstance(b, bytes) else b
                   for b, cs in email.header.decode_header(word))

mode = sys.argv[1]
if mode == 'decode':
    for line in open(sys.argv[2]):
        print(decode(bytes.fromhex(line.strip()).decode('ascii')).encode('cp866').hex())
elif mode == 'client-words':
    texts = ['Привет', 'Отчёт за май', 'Ёжик в тумане', 'Re: Встреча 5 мая в 10:00',
             'Съешь же ещё этих мягких французских булок', 'Я']
    for name in ['koi8-r', 'windows-1251', 'utf-8']:
        for enc in [email.charset.BASE64, email.charset.QP]:
            cs = email.charset.Charset(name)
            cs.header_encoding = enc
            for t in texts:
                print(cs.header_encode(t).encode().hex(), t.encode('cp866').hex())
    cs = email.charset.Charset('us-ascii')
    cs.header_encoding = email.charset.QP
    print(cs.header_encode('Meeting moved to Friday').encode().hex(),
          'Meeting moved to Friday'.encode('cp866').hex())
elif mode == 'header-texts':
    # Header texts as today's clients write them around and between encoded words; each line
    # the hex of the text and of Python's decoding in code page 866.
    def word(text, charset, enc=email.charset.BASE64):
        cs = email.charset.Charset(charset)
        cs.header_encoding = enc
        return cs.header_encode(text)
    def b64(data, charset):
        import base64
        return '=?%s?B?%s?=' % (charset, base64.b64encode(data).decode())
    long_text = 'Съешь же ещё этих мягких французских булок, да выпей чаю. ' * 2
    split = 'Ёжик в тумане'.encode('utf-8')
    texts = [
        'Re: ' + word('Встреча в субботу', 'koi8-r'),
        'Fwd: ' + word('пакет с экзамами', 'utf-8') + ' (v1.2)',
        word('С Новым годом!', 'utf-8'),
        word('Привет', 'utf-8', email.charset.QP) + ' ' + word('!', 'utf-8', email.charset.QP),
        word(long_text.strip(), 'utf-8'),
        b64(split[:5], 'utf-8') + ' ' + b64(split[5:], 'utf-8'),
        word('Отчёт', 'koi8-r', email.charset.QP) + ' ' + word('за май', 'windows-1251'),
        word('Отчёт', 'koi8-r') + '\t  ' + word(' за май', 'KOI8-R', email.charset.QP),
        b64('Привет'.encode('utf-8'), 'UTF8') + ' ' + b64('мир'.encode('cp1251'), 'Windows-1251'),
        email.header.Header(long_text, 'utf-8').encode().replace('\r\n', '').replace('\n', ''),
        '[fido7.ru.point] ' + word('Новый нодлист', 'koi8-r', email.charset.QP) + ' 2001/087',
    ]
    for t in texts:
        print(t.encode().hex(), decode(t).encode('cp866').hex())
elif mode == 'fixtures':
    root = sys.argv[2]
    subjects = {}
    with open(os.path.join(root, 'generated', 'manifest.tsv'), encoding='utf-8') as f:
        for row in csv.DictReader(f, delimiter='\t'):
            subjects[row['file']] = row['subject_utf8']
    for folder in ['generated', 'real']:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if not name.endswith('.txt'):
                continue
            raw = open(os.path.join(root, folder, name), 'rb').read()
            lines = raw.split(b'\r\n\r\n', 1)[0].split(b'\r\n')
            for line in lines:
                for m in WORD.finditer(line):
                    if m.group(1).decode().lower() not in KNOWN:
                        continue
                    text = decode(m.group(0).decode('ascii'))
                    if convertible(text):
                        print('word', name, m.group(0).hex(), text.encode('cp866').hex())
            for i, line in enumerate(lines):
                if not line.startswith(b'Subject:'):
                    continue
                value = line[9:]
                for more in lines[i + 1:]:  # unfolded: the line ends go, the blanks stay
                    if more[:1] not in (b' ', b'\t'):
                        break
                    value += more
                plain = b'=?' not in value and all(32 <= c < 127 for c in value)
                expected = subjects.get(name)
                if (expected is not None and (WORD.search(value) or plain)
                        and convertible(expected)):
                    print('subject', name, value.hex(), expected.encode('cp866').hex())
                break
)PY";

std::vector<std::vector<std::string>> SplitRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The header words' two work files after a call, each as hex or "(none)".
const char* const kSubjectFile = "work\\subject.tmp";
const char* const kMime64File = "work\\mime64.tmp";
std::string WorkFiles(Program& p) {
  std::string state;
  for (const char* f : {kSubjectFile, kMime64File}) {
    state += p.fs.IsFile(f) ? Hex(p.fs.ReadAll(f)) : "(none)";
    state += " / ";
  }
  return state;
}

// A program folder with the tools installed, the host command runner (our tools called in
// process unless the environment forces processes) and a judge.
class HeaderWordTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dos_koi", "koi_dos", "win_dos", "ravno", "mime64"}) {
      if (!std::filesystem::exists(kBinDir + "/" + tool)) {
        GTEST_SKIP() << "conversion tool " << tool << " not built in " << kBinDir;
      }
    }
    python_ = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((python_ + " -c 'import email.header' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3 with the email package is needed as the judge";
    }
    const std::string install =
        std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " + kBinDir + " " + t_.dir.path();
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    std::ofstream(judge_.Host("judge.py")) << kJudge;
  }

  // Runs the judge with the arguments and answers what it printed.
  std::string Judge(const std::string& args) {
    const std::string out = judge_.Host("out.txt");
    const std::string cmd = python_ + " " + judge_.Host("judge.py") + " " + args + " >" + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // What the judge decodes each word to, in code page 866.
  std::vector<std::string> JudgeDecode(const std::vector<std::string>& words) {
    std::ofstream list(judge_.Host("words.txt"));
    for (const std::string& w : words) list << Hex(w) << "\n";
    list.close();
    std::vector<std::string> texts;
    for (const auto& row : SplitRows(Judge("decode " + judge_.Host("words.txt")))) {
      texts.push_back(Unhex(row[0]));
    }
    return texts;
  }

  testkit::ToolProgram t_;
  TempDir judge_;
  std::string python_;
};

// Subjects in code page 866 of every length from 1 to 12 (all three remainders modulo 3 four
// times), with Ё and ё, and the longest subject a message holds, whose base64 takes two lines.
std::vector<std::string> Subjects() {
  const std::string text =
      "\x8F\xE0\xA8\xA2\xA5\xE2, \xF0\xAB\xAA\xA0 \xA8 \xF1\xA6";  // Привет, Ёлка и ёж
  std::vector<std::string> subjects;
  for (std::size_t n = 1; n <= 12; ++n) subjects.push_back(text.substr(0, n));
  std::string longest;
  while (longest.size() < 72) longest += text;
  subjects.push_back(longest.substr(0, 72));
  return subjects;
}

TEST_F(HeaderWordTools, WordsWeMakeDecodeToExactlyTheSubject) {
  for (bool windows : {false, true}) {
    if (windows) t_.dir.Write("work/dos_koi.old", "");
    const std::vector<std::string> subjects = Subjects();
    std::vector<std::string> words;
    for (const std::string& s : subjects) {
      words.push_back(HeaderWord(t_.p, s, kHeaderEncode));
      EXPECT_TRUE(words.back().starts_with(windows ? "=?windows-1251?B?" : "=?koi8-r?B?"))
          << words.back();
    }
    const std::vector<std::string> decoded = JudgeDecode(words);
    ASSERT_EQ(decoded.size(), subjects.size());
    for (std::size_t i = 0; i < subjects.size(); ++i) {
      EXPECT_EQ(Hex(decoded[i]), Hex(subjects[i]))
          << "length " << subjects[i].size() << ": " << words[i];
    }
  }
}

TEST_F(HeaderWordTools, OurWordsReadBackThroughTheDecoder) {
  for (const std::string& s : Subjects()) {
    const std::string word = HeaderWord(t_.p, s, kHeaderEncode);
    EXPECT_EQ(Hex(HeaderWord(t_.p, word, kHeaderDecode)), Hex(s + " ")) << word;
  }
}

void ExpectDecodes(Program& p, const std::vector<std::vector<std::string>>& rows, std::size_t input,
                   std::size_t expected, std::size_t label) {
  for (const auto& row : rows) {
    const std::string text = Unhex(row[input]);
    EXPECT_EQ(Hex(HeaderWord(p, text, kHeaderDecode)), Hex(Unhex(row[expected]) + " "))
        << row[label] << ": " << text;
  }
}

TEST_F(HeaderWordTools, WordsAsPythonWritesThemDecode) {
  const auto rows = SplitRows(Judge("client-words"));
  ASSERT_EQ(rows.size(), 3u * 2 * 6 + 1);
  ExpectDecodes(t_.p, rows, 0, 1, 0);
}

// Text before, between and after words, blanks between words, charsets and forms side by
// side, a character split between two words, utf-8 words ending in "!" or longer than a line.
TEST_F(HeaderWordTools, HeaderTextsDecodeAsPythonReadsThem) {
  const auto rows = SplitRows(Judge("header-texts"));
  ASSERT_EQ(rows.size(), 11u);
  ExpectDecodes(t_.p, rows, 0, 1, 0);
}

TEST_F(HeaderWordTools, WordsAndSubjectsOfRealMailsDecode) {
  if (!std::filesystem::exists(kFixtures + "/generated/manifest.tsv")) {
    GTEST_SKIP() << "fixture mails not found at " << kFixtures;
  }
  const auto rows = SplitRows(Judge("fixtures " + kFixtures));
  std::vector<std::vector<std::string>> words, subjects;
  for (const auto& row : rows) (row[0] == "word" ? words : subjects).push_back(row);
  // The fixtures hold a few dozen such words and subjects; far fewer means the judge missed.
  EXPECT_GE(words.size(), 30u);
  EXPECT_GE(subjects.size(), 15u);
  ExpectDecodes(t_.p, words, 2, 3, 1);
  ExpectDecodes(t_.p, subjects, 2, 3, 1);
}

// Words in sets the converters do not know, as Western and other mail programs write names
// and subjects: read in their own set, accented Latin letters as their base letters.
TEST_F(HeaderWordTools, WordsInOtherCharsetsAreReadInTheirOwnSet) {
  struct Case {
    std::string word, text, note;
  } cases[] = {
      {"=?iso-8859-1?q?Ren=E9e_M=FCller?=", "Renee Muller ", "latin-1 accents"},
      {"=?windows-1252?Q?=93Caf=E9=94_=96_men=FC?=", "\"Cafe\" - menu ",
       "windows-1252 quotes and dash"},
      {"=?ISO-8859-2?B?r/Oz5g==?=", "Zolc ", "latin-2, capitals in the name"},
      {"=?utf-8?q?Fran=C3=A7ois_Stra=C3=9Fe?=", "Francois Strasse ", "utf-8: c cedilla, sharp s"},
      {"=?iso-8859-5?b?v+DY0tXi?=", "\x8F\xE0\xA8\xA2\xA5\xE2 ", "Cyrillic in iso-8859-5"},
      {"=?x-made-up?q?=C1?=", "\xA0 ", "a set nobody knows: koi8-r as before"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(HeaderWord(t_.p, c.word, kHeaderDecode)), Hex(c.text)) << c.note;
  }
}

// With the work files held in memory, as the gateway runs, our own tools are done on the text
// in memory: every result and the work files it leaves are those of the tools started as
// processes. A user's converter in place of one of ours is still run, with held files too.
TEST_F(HeaderWordTools, HeldWorkFilesGiveWhatTheToolsAsProcessesGive) {
  KeepWorkFilesInMemory(t_.p);
  HostCommandRunner processes(t_.fs, t_.console);  // no tool in process
  Program by_processes(t_.console, t_.fs, processes, t_.clock, t_.env);
  std::vector<std::string> texts = {
      "=?koi8-r?B?8NLJ18XU?=",  // one word, each charset and form
      "=?windows-1251?B?z/Do4uXy?=",
      "=?koi8-r?Q?=F0=D2=C9=D7=C5=D4_=D7=C1=CD?=",
      "=?windows-1251?q?=CF=F0=E8=E2=E5=F2_a=5Fb?=",
      "=?utf-8?B?0J/RgNC40LLQtdGC?=",
      "Re: =?koi8-r?B?8NLJ18XU?= =?koi8-r?B?INfBzQ==?= (v1.2)",
      "=?koi8-r?B?!!!?=",  // no base64: the tool reports it in mime64.tmp
      "=?koi8-r?B?8NLJ18XU?= =?windows-1251?B?z/Do4uXy?=",
      "\xF0\xD2\xC9\xD7\xC5\xD4 plain koi8-r",
      "=?koi8-r?Q?a=0Db?=",  // a CR in the decoded text: only the first line
  };
  for (const auto& row : SplitRows(Judge("header-texts"))) texts.push_back(Unhex(row[0]));
  const std::string subject = kSubjectFile, output = kMime64File;
  for (const std::string& text : texts) {
    for (int mode : {kHeaderDecode, kHeaderDecodeRaw, kHeaderFileName}) {
      t_.fs.WriteAll(output, "old output");
      const std::string in_memory = HeaderWord(t_.p, text, mode);
      const std::string left_in_memory = WorkFiles(t_.p);
      t_.fs.WriteAll(output, "old output");
      EXPECT_EQ(Hex(in_memory), Hex(HeaderWord(by_processes, text, mode))) << text;
      EXPECT_EQ(left_in_memory, WorkFiles(by_processes)) << text;
    }
  }
  // A text that needs no tool still deletes the work file.
  for (Program* p : {&t_.p, &by_processes}) {
    p->fs.WriteAll(subject, "stale");
    EXPECT_EQ(HeaderWord(*p, "plain", kHeaderDecodeRaw), "plain ");
    EXPECT_FALSE(p->fs.IsFile(subject));
  }
  t_.dir.Write("work/koi_dos.com", "#!/bin/sh\nprintf 'Replaced' > \"$2\"\n");
  std::filesystem::permissions(t_.dir.Host("work/koi_dos.com"), std::filesystem::perms::owner_all);
  EXPECT_EQ(HeaderWord(t_.p, "=?koi8-r?B?8NLJ18XU?=", kHeaderDecode), "Replaced ");
}

// Encoding the same way: our converter and base64 tool done in memory on the held work file
// give the words, the mail-set bytes and the work files of the tools started as processes, in
// koi8-r and with the windows-1251 marker beside the converter; a user's converter still runs.
TEST_F(HeaderWordTools, HeldWorkFilesEncodeAsTheToolsAsProcessesDo) {
  KeepWorkFilesInMemory(t_.p);
  HostCommandRunner processes(t_.fs, t_.console);  // no tool in process
  Program by_processes(t_.console, t_.fs, processes, t_.clock, t_.env);
  std::vector<std::string> texts = Subjects();
  texts.push_back("plain ASCII");
  texts.push_back("\xF0\xAB\xAA\xA0\r\n\xA8 \xF1\xA6\x1B\x7F\xFF");  // a line end and controls
  texts.push_back(std::string(70000, '\xA0'));  // too long for a call in memory
  const std::string subject = kSubjectFile, output = kMime64File;
  auto encode = [](Program& p, const std::string& text) {
    const std::optional<MailCharsetText> bytes = ToMailCharset(p, text);
    return HeaderWord(p, text, kHeaderEncode) + " | " + HeaderWords(p, text, 20, true) + " | " +
           (bytes ? bytes->charset + " " + Hex(bytes->bytes) : "(none)");
  };
  for (bool windows : {false, true}) {
    if (windows) t_.dir.Write("work/DOS_KOI.OLD", "");
    for (const std::string& text : texts) {
      t_.fs.WriteAll(output, "old output");
      const std::string in_memory = encode(t_.p, text);
      const std::string left_in_memory = WorkFiles(t_.p);
      t_.fs.WriteAll(output, "old output");
      EXPECT_EQ(in_memory, encode(by_processes, text)) << Hex(text.substr(0, 20));
      EXPECT_EQ(left_in_memory, WorkFiles(by_processes)) << Hex(text.substr(0, 20));
    }
  }
  std::filesystem::remove(t_.dir.Host("work/DOS_KOI.OLD"));
  t_.dir.Write("work/dos_koi.com", "#!/bin/sh\nprintf 'Replaced\\r\\n' > \"$2\"\n");
  std::filesystem::permissions(t_.dir.Host("work/dos_koi.com"), std::filesystem::perms::owner_all);
  EXPECT_EQ(ToMailCharset(t_.p, "\x8F")->bytes, "Replaced");
}

TEST_F(HeaderWordTools, AUsersOwnConverterInPlaceOfATool) {
  if (std::getenv(kToolsAsProcessesVariable) == nullptr) {
    EXPECT_NE(t_.runner.InProcess(t_.dir.Host("work/koi_dos.com")), nullptr) << "our own tool";
  }
  // A shell script put at work\koi_dos.com runs as a process and its result is used.
  t_.dir.Write("work/koi_dos.com", "#!/bin/sh\nprintf 'Replaced' > \"$2\"\n");
  std::filesystem::permissions(t_.dir.Host("work/koi_dos.com"), std::filesystem::perms::owner_all);
  EXPECT_EQ(HeaderWord(t_.p, "=?koi8-r?B?8NLJ18XU?=", kHeaderDecode), "Replaced ");
  EXPECT_EQ(t_.runner.InProcess(t_.dir.Host("work/koi_dos.com")), nullptr);
}

}  // namespace
}  // namespace postrix
