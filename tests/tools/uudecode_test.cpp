// uue: Python-encoded blocks, and names from outside data kept inside the current folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "tool_test_support.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

using testing::Names;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// One uuencoded block made by Python's binascii, as "begin 644 NAME" ... "end" with LF ends.
std::string PythonBlocks(const TempDir& dir,
                         const std::vector<std::pair<std::string, std::string>>& files) {
  std::string script = "import binascii\nout = b'Some mail text before.\\n'\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    WriteBytes(dir.Host("src" + std::to_string(i)), files[i].second);
    script += "data = open('src" + std::to_string(i) + "', 'rb').read()\n";
    script += "out += b'begin 644 ' + bytes.fromhex('";
    for (unsigned char c : files[i].first) {
      const char* hex = "0123456789abcdef";
      script += hex[c >> 4];
      script += hex[c & 15];
    }
    script += "') + b'\\n'\n";
    script +=
        "out += b''.join(binascii.b2a_uu(data[k:k + 45], backtick=True) "
        "for k in range(0, len(data), 45))\n";
    script += "out += b'`\\nend\\nText between blocks.\\n'\n";
  }
  script += "open('blocks', 'wb').write(out)\nprint('done')\n";
  if (testing::Python(dir.path(), script) != "done\n") return {};
  return ReadBytes(dir.Host("blocks"));
}

TEST(Uudecode, EveryBlockOfAFileWrittenIntoTheCurrentFolder) {
  REQUIRE_PYTHON();
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"report.txt", testing::RandomBytes(1000, 1)},
      {"empty.dat", ""},
      {"tiny", "x"},
      {"photo.jpg", testing::RandomBytes(4096, 2)},
  };
  std::string blocks = PythonBlocks(dir, files);
  ASSERT_FALSE(blocks.empty());
  std::filesystem::create_directory(dir.Host("files"));
  std::string with_crlf;
  for (char c : blocks) with_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(dir.Host("files/uue.tmp"), with_crlf);
  ASSERT_EQ(testing::RunTool(dir.Host("files"), "uue", {"x", "/q", "uue.tmp"}), 0);
  EXPECT_EQ(Names(dir.Host("files")),
            (std::vector<std::string>{"empty.dat", "photo.jpg", "report.txt", "tiny", "uue.tmp"}));
  for (const auto& [name, data] : files) {
    EXPECT_EQ(ReadBytes(dir.Host("files/" + name)), data) << name;
  }
}

// Lines as mail transports leave them: trailing blanks dropped, blank as zero instead of the
// backquote, a block that lacks its end.
TEST(Uudecode, LenientDataLines) {
  struct Case {
    const char* what;
    std::string text;
    std::string data;
  };
  const Case cases[] = {
      {"trailing blanks stripped count as zero", "begin 644 a\n#86)C\n`\nend\n", "abc"},
      {"a line cut short decodes as zeros", "begin 644 a\n&86)C\nend\n",
       std::string("abc\0\0\0", 6)},
      {"blank instead of backquote", "begin 644 a\n#86)C\n \nend\n", "abc"},
      {"backquote inside the data is zero", "begin 644 a\n#``\n`\nend\n", std::string("\0\0\0", 3)},
      {"empty lines add nothing", "begin 644 a\n\n#86)C\n\nend\n", "abc"},
      {"lines after the zero-length line are ignored", "begin 644 a\n#86)C\n`\n#86)C\nend\n",
       "abc"},
      {"no end: the data up to the end of the text", "begin 644 a\r\n#86)C\r\n", "abc"},
      {"garbage: each character read as (code - 32) mod 64", "begin 644 a\n\x7F\xFF\x01\nend\n",
       std::string("\x7E\x10", 2) + std::string(29, '\0')},
  };
  for (const Case& c : cases) {
    std::vector<UuFile> blocks = UudecodeBlocks(c.text);
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    EXPECT_EQ(blocks[0].name, "a") << c.what;
    EXPECT_EQ(blocks[0].data, c.data) << c.what;
  }
}

TEST(Uudecode, BeginLines) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"begin 644 a.txt\nend\n", {"a.txt"}},
      {"begin 0755 my file.txt  \r\nend\r\n", {"my file.txt"}},
      {"begin 644\nend\n", {""}},
      {"begin the work\nend\n", {}},                    // text, not a begin line
      {"begin 6x4 name\nend\n", {}},                    // mode not octal
      {"  begin 644 a\nend\n", {}},                     // not at the start of the line
      {"begin 644 a\nbegin 644 b\nend\n", {"a", "b"}},  // a block without its end
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const UuFile& block : UudecodeBlocks(c.text)) names.push_back(block.name);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(Uudecode, SafeLocalNames) {
  struct Case {
    std::string raw;
    std::string name;
  };
  const Case cases[] = {
      {"report.txt", "report.txt"},
      {"../../x", "x"},
      {"/etc/passwd", "passwd"},
      {"..\\evil", "evil"},
      {"C:\\x.txt", "x.txt"},
      {"C:x.txt", "x.txt"},
      {"dir/sub\\deep/name.doc", "name.doc"},
      {"", "UUE.DAT"},
      {".", "UUE.DAT"},
      {"..", "UUE.DAT"},
      {"a/..", "UUE.DAT"},
      {"a/", "UUE.DAT"},
      {"   ", "UUE.DAT"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"name.", "name"},
      // DOS device names (the file layer takes "nul" for the null device)
      {"nul", "_nul"},
      {"NuL ", "_NuL"},
      {"con.txt", "_con.txt"},
      {"COM3", "_COM3"},
      {"nullify", "nullify"},
      {"a*b?c<d>e|f\"g:h", "a_b_c_d_e_f_g_h"},
      {std::string("ctl\x01\x1F\x7F.txt"), "ctl___.txt"},
      {".profile", ".profile"},
      {"\xAE\xE2\xE7\xA5\xE2.doc", "\xAE\xE2\xE7\xA5\xE2.doc"},
      {std::string(300, 'a'), std::string(120, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeLocalName(c.raw), c.name) << c.raw;
  }
}

TEST(Uudecode, FreeNames) {
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string free;
  };
  const Case cases[] = {
      {"REPORT.TXT", {}, "REPORT.TXT"},
      {"REPORT.TXT", {"REPORT.TXT"}, "REPORT.TXU"},
      {"report.txt", {"report.txt", "report.txu"}, "report.txv"},
      {"DATA.ZIZ", {"DATA.ZIZ"}, "DATA.ZI^"},  // [ \ ] are skipped
      {"a.z", {"a.z"}, "a~1.z"},               // after z the search gives up
      {"NUK", {"NUK"}, "NUM"},                 // never onto a device name
      {"A9", {"A9"}, "A9~1"},                  // after 9 too
      {"A8", {"A8", "A9"}, "A8~1"},
      {"x!", {"x!"}, "x#"},        // no " in a name
      {"x-", {"x-", "x0"}, "x1"},  // no . or / either
      {".profile",
       {".profile", ".profilf", ".profilg", ".profilh", ".profili", ".profilj",
        ".profilk", ".profill", ".profilm", ".profiln", ".profilo", ".profilp",
        ".profilq", ".profilr", ".profils", ".profilt", ".profilu", ".profilv",
        ".profilw", ".profilx", ".profily", ".profilz"},
       ".profile~1"},
      {"r.t", {"r.t", "r.u", "r.v", "r.w", "r.x", "r.y", "r.z", "r~1.t", "r~2.t"}, "r~3.t"},
  };
  for (const Case& c : cases) {
    auto taken = [&c](const std::string& n) { return c.taken.count(n) > 0; };
    EXPECT_EQ(FreeName(c.name, taken), c.free) << c.name;
  }
  // A caller that knows ~1 to ~4 taken starts at 5 and learns the number after the one given.
  const std::set<std::string> taken = {"r.t", "r.u", "r.v", "r.w", "r.x", "r.y", "r.z", "r~6.t"};
  int tilde_number = 5;
  auto is_taken = [&taken](const std::string& n) { return taken.count(n) > 0; };
  EXPECT_EQ(FreeName("r.t", is_taken, &tilde_number), "r~5.t");
  EXPECT_EQ(tilde_number, 6);
  EXPECT_EQ(FreeName("r.t", is_taken, &tilde_number), "r~7.t");
  EXPECT_EQ(tilde_number, 8);
  EXPECT_EQ(FreeName("r.s", is_taken, &tilde_number), "r.s");  // no ~ name: left alone
  EXPECT_EQ(tilde_number, 8);

  // A caller that keeps the next stepped name asks each name at most once over many calls,
  // and gets the names the search from the start gives.
  std::set<std::string> given = {"r.v"};
  std::vector<std::string> asked;
  auto taken_or_given = [&](const std::string& n) {
    asked.push_back(n);
    return given.count(n) > 0;
  };
  int next_code = 0, tildes = 0;
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    names.push_back(FreeName("r.t", taken_or_given, &tildes, &next_code));
    given.insert(names.back());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"r.t", "r.u", "r.w", "r.x", "r.y", "r.z", "r~1.t",
                                             "r~2.t", "r~3.t"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"r.t", "r.u", "r.v", "r.w", "r.x", "r.y", "r.z",
                                             "r~1.t", "r~2.t", "r~3.t"}));
}

// ---- The program against hostile data ----

std::string Block(const std::string& name, const std::string& body) {
  return "begin 644 " + name + "\r\n" + body + "\r\n`\r\nend\r\n";
}

TEST(UueProgram, NamesFromTheDataStayInsideTheFolder) {
  struct Case {
    std::string raw;
    std::string written;
  };
  const Case cases[] = {
      {"../../x", "x"},       {"/etc/passwd", "passwd"}, {"..\\evil", "evil"},
      {"C:\\x.txt", "x.txt"}, {"..", "UUE.DAT"},         {"sub/", "UUE.DAT"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories(dir.Host("top/files"));
    WriteBytes(dir.Host("top/files/uue.tmp"), Block(c.raw, "#86)C"));
    ASSERT_EQ(testing::RunTool(dir.Host("top/files"), "uue", {"x", "/q", "uue.tmp"}), 0) << c.raw;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"top"})) << c.raw;
    EXPECT_EQ(Names(dir.Host("top")), (std::vector<std::string>{"files"})) << c.raw;
    std::vector<std::string> expected = {c.written, "uue.tmp"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Host("top/files")), expected) << c.raw;
    EXPECT_EQ(ReadBytes(dir.Host("top/files/" + c.written)), "abc") << c.raw;
  }
}

TEST(UueProgram, NeverReplacesAFileNorFollowsALink) {
  TempDir dir;
  std::filesystem::create_directories(dir.Host("files"));
  WriteBytes(dir.Host("files/report.txt"), "mine");
  WriteBytes(dir.Host("outside"), "outside");
  std::filesystem::create_symlink(dir.Host("outside"), dir.Host("files/link"));
  WriteBytes(dir.Host("files/uue.tmp"), Block("REPORT.TXT", "#86)C") +
                                            Block("report.txt", "#9&5F") + Block("link", "#86)C") +
                                            Block("uue.tmp", "#86)C"));
  ASSERT_EQ(testing::RunTool(dir.Host("files"), "uue", {"X", "-Q", "uue.tmp"}), 0);
  EXPECT_EQ(ReadBytes(dir.Host("files/report.txt")), "mine");
  EXPECT_EQ(ReadBytes(dir.Host("outside")), "outside");
  EXPECT_EQ(ReadBytes(dir.Host("files/REPORT.TXU")), "abc");  // names compare without case
  EXPECT_EQ(ReadBytes(dir.Host("files/report.txv")), "def");
  EXPECT_EQ(ReadBytes(dir.Host("files/linl")), "abc");
  EXPECT_EQ(ReadBytes(dir.Host("files/uue.tmq")), "abc");
  EXPECT_EQ(Names(dir.Host("files")),
            (std::vector<std::string>{"REPORT.TXU", "link", "linl", "report.txt", "report.txv",
                                      "uue.tmp", "uue.tmq"}));
}

// Outside data may hold a block per few lines, all of one name. Finding a free name for each
// must neither read the folder anew for every name it tries nor count the ~ numbers up from 1
// every time: that took minutes for 1000 blocks (27 KB) and grew with the cube of the count.
// Many blocks of one name each get a free name of their own (how long that takes is measured by
// bench/uue_many_blocks).
TEST(Uudecode, ManyBlocksOfOneNameGetFreeNames) {
  TempDir dir;
  constexpr int kBlocks = 3000;
  std::string text;
  for (int i = 0; i < kBlocks; ++i) text += Block("a.txt", "#86)C");
  const std::vector<std::string> written = ExtractUuencoded(text, dir.path(), HostToolFiles());
  ASSERT_EQ(written.size(), std::size_t{kBlocks});
  EXPECT_EQ(written[0], "a.txt");
  EXPECT_EQ(written[1], "a.txu");
  EXPECT_EQ(written[7], "a~1.txt");  // after u to z
  EXPECT_EQ(written.back(), "a~" + std::to_string(kBlocks - 7) + ".txt");
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()).size(), written.size());
  EXPECT_EQ(Names(dir.path()).size(), written.size());
  EXPECT_EQ(ReadBytes(dir.Host(written.back())), "abc");
}

// A caller that writes the blocks of several texts into one folder (the import saves each block
// of a mail's text on its own) and keeps the places of the search gets the names a search from
// the start gives, asking each name once; after a call in which a file could not be written,
// the next call searches from where the places stood before it, as that name may be free.
TEST(Uudecode, KeptPlacesGoOnFromOneCallToTheNext) {
  struct Held final : ToolFiles {
    int WriteNew(const std::string&, const std::string& name, std::string_view) override {
      if (name == fail) return ENOSPC;
      written.insert(name);
      return 0;
    }
    std::set<std::string> written;
    std::string fail;
  } files;
  std::vector<std::string> asked;
  auto taken = [&](const std::string& n) {
    asked.push_back(n);
    return files.written.count(n) > 0;
  };
  FreeNamePlaces places;
  std::vector<std::string> names;
  for (int call = 0; call < 3; ++call) {
    for (const std::string& n :
         WriteUuencodedFiles(Block("a.b", "#86)C"), "f", files, taken, &places)) {
      names.push_back(n);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "a.c", "a.d"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"a.b", "a.c", "a.d"}));
  files.fail = "a.e";
  EXPECT_TRUE(WriteUuencodedFiles(Block("a.b", "#86)C"), "f", files, taken, &places).empty());
  files.fail.clear();
  EXPECT_EQ(WriteUuencodedFiles(Block("a.b", "#86)C"), "f", files, taken, &places),
            (std::vector<std::string>{"a.e"}));
}

// A block that cannot be written whole (here the file size limit stands for a full disk) leaves
// no part of a file under its name and is not reported as written; the next block, small
// enough, is.
TEST(Uudecode, ABlockThatCannotBeWrittenWholeLeavesNothing) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "M" + std::string(60, '!') + "\r\n";  // 45000 bytes
  const std::string text = Block("big.bin", big) + Block("small.txt", "#86)C");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::vector<std::string> written = ExtractUuencoded(text, dir.path(), HostToolFiles());
    ::_exit(written == std::vector<std::string>{"small.txt"} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "written names were wrong";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"small.txt"});
  EXPECT_EQ(ReadBytes(dir.Host("small.txt")), "abc");
}

TEST(UueProgram, AFileWithoutBlocksWritesNothing) {
  TempDir dir;
  WriteBytes(dir.Host("uue.tmp"), "just text\r\nbegin the letter\r\n");
  EXPECT_NE(testing::RunTool(dir.path(), "uue", {"x", "/q", "uue.tmp"}), 0);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"uue.tmp"}));
}

}  // namespace
}  // namespace postrix::tools
