#include "platform/files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/error.h"
#include "platform/folded_names.h"
#include "platform/memory_files.h"
#include "testkit/fault_plan.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TempDir;

// Runs `action` and answers the error number of the Failure it throws (0 when none).
template <typename F>
int FailureCode(F action) {
  // Only a Failure is turned into a number; another exception type goes on to the test framework
  // and fails the test.
  try {
    action();
  } catch (const Failure& f) {
    return f.code();
  }
  return 0;
}

// Permission bits do not hold root back, so checks that expect a refusal are left out when this is
// true.
bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// The temp folder written the DOS way, from the root: "\tmp\postrix-test-XXXXXX".
std::string DosRooted(const std::string& host) {
  std::string dos = host;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

TEST(FileSystemResolve, MatchesNamesCaseInsensitivelyAndKeepsNewNamesAsWritten) {
  TempDir dir;
  dir.Write("Work/Address.LST", "");
  dir.MakeDir("NMail/Out");
  dir.Write("both/abc", "");
  dir.Write("both/ABC", "");
  FileSystem fs(dir.path());
  const std::string root = dir.path();
  struct Case {
    std::string dos, host;
  } cases[] = {
      {"work\\address.lst", root + "/Work/Address.LST"},
      {"WORK\\ADDRESS.LST", root + "/Work/Address.LST"},
      {"work/address.lst", root + "/Work/Address.LST"},
      {"work\\new.TXT", root + "/Work/new.TXT"},  // a new file keeps the spelling written
      {"Missing\\Sub\\x.y", root + "/Missing/Sub/x.y"},
      {"nmail\\out\\", root + "/NMail/Out"},
      {"nmail\\\\out", root + "/NMail/Out"},
      {"both\\ABC", root + "/both/ABC"},  // an exact match wins over a folded one
      {"both\\abc", root + "/both/abc"},
      {".\\work\\.\\address.lst", root + "/Work/Address.LST"},
      {"nmail\\out\\..\\..\\work", root + "/Work"},
      {"C:work\\address.lst", root + "/Work/Address.LST"},  // drive dropped, still relative
      {"c:" + DosRooted(root) + "\\WORK", root + "/Work"},  // drive and "\": from the root
      {DosRooted(root) + "\\nmail\\OUT", root + "/NMail/Out"},
      {"\\", "/"},
      {"\\..\\..", "/"},
      {"", root},
      {"NUL", "/dev/null"},
      {"nul", "/dev/null"},
      {"work\\Nul", "/dev/null"},
      {"nul.txt", root + "/nul.txt"},
  };
  // Resolve answers a path even when nothing exists there. Parts are taken one by one:
  // "nmail\out\..\..\work" goes to NMail, then Out, back up twice to the starting folder and from
  // there to Work. The device name counts in any folder, but only as the whole name, so "nul.txt"
  // is an ordinary file.
  for (const Case& c : cases) EXPECT_EQ(fs.Resolve(c.dos), c.host) << "DOS path: " << c.dos;
}

// Lookups remember what a folder holds (its listing, its names in mixed case): names that
// another program adds, renames or removes afterwards must still resolve as they are now.
TEST(FileSystemResolve, FollowsFolderChangesMadeAfterEarlierLookups) {
  TempDir dir;
  dir.Write("in/1.msg", "");
  dir.Write("in/2.msg", "");
  FileSystem fs(dir.path());
  const std::string in = dir.path() + "/in/";
  // Consulted first: a listing of lower-case names, and a lookup of a missing name.
  ASSERT_EQ(fs.List("in\\*.msg").size(), 2u);
  EXPECT_EQ(fs.Resolve("in\\report.pdf"), in + "report.pdf");
  EXPECT_EQ(fs.Resolve("in\\1.MSG"), in + "1.msg");

  struct Step {
    const char* change;  // done by another program
    std::function<void()> apply;
    std::string dos, host;
  } steps[] = {
      {"a mixed-case name appears", [&] { dir.Write("in/Report.PDF", ""); }, "in\\REPORT.PDF",
       in + "Report.PDF"},
      {"it is renamed", [&] { std::filesystem::rename(in + "Report.PDF", in + "Old.Pdf"); },
       "in\\old.pdf", in + "Old.Pdf"},
      {"the old name is gone", [] {}, "in\\report.pdf", in + "report.pdf"},
      {"it is removed", [&] { std::filesystem::remove(in + "Old.Pdf"); }, "in\\OLD.PDF",
       in + "OLD.PDF"},
      {"an upper-case twin of a listed name", [&] { dir.Write("in/1.MSG", ""); }, "in\\1.MSG",
       in + "1.MSG"},
      {"the lower-case twin is removed", [&] { std::filesystem::remove(in + "1.msg"); },
       "in\\1.msg", in + "1.MSG"},
      {"a mixed-case name in a folder listed as lower case",
       [&] {
         std::filesystem::remove(in + "1.MSG");
         dir.Write("in/3.Msg", "");
       },
       "in\\3.MSG", in + "3.Msg"},
      {"the folder is made anew",
       [&] {
         std::filesystem::remove_all(in);
         dir.Write("in/Report.PDF", "");
       },
       "in\\report.pdf", in + "Report.PDF"},
  };
  for (const Step& s : steps) {
    s.apply();
    EXPECT_EQ(fs.Resolve(s.dos), s.host) << s.change;
  }
}

// A name looked up is remembered (found or missing) while its folder stays the same, and each
// name asked for before a change another program makes must be answered as it is afterwards.
TEST(FileSystemResolve, RemembersLookupsOnlyUntilTheFolderChanges) {
  TempDir dir;
  dir.Write("in/Keep.TXT", "");
  FileSystem fs(dir.path());
  const std::string in = dir.path() + "/in/";
  struct Step {
    const char* change;  // done by another program
    std::function<void()> apply;
    std::string host;  // what "in\\new.txt" names afterwards
    const char* text;  // its text when it is a file, else null
    bool folder = false;
  } steps[] = {
      {"nothing yet", [] {}, in + "new.txt", nullptr},
      {"it is made", [&] { dir.Write("in/new.txt", "made"); }, in + "new.txt", "made"},
      {"it is removed", [&] { std::filesystem::remove(in + "new.txt"); }, in + "new.txt", nullptr},
      {"it is made in upper case", [&] { dir.Write("in/NEW.TXT", "upper"); }, in + "NEW.TXT",
       "upper"},
      {"it is renamed to mixed case",
       [&] { std::filesystem::rename(in + "NEW.TXT", in + "New.Txt"); }, in + "New.Txt", "upper"},
      {"a folder takes its place",
       [&] {
         std::filesystem::remove(in + "New.Txt");
         std::filesystem::create_directory(in + "new.txt");
       },
       in + "new.txt", nullptr, true},
      {"a link to a file takes its place",
       [&] {
         std::filesystem::remove(in + "new.txt");
         dir.Write("target.txt", "linked");
         std::filesystem::create_symlink(dir.Host("target.txt"), in + "new.txt");
       },
       in + "new.txt", "linked"},
  };
  for (const Step& s : steps) {
    s.apply();
    for (int ask = 0; ask < 2; ++ask) {  // found again, from what was remembered
      SCOPED_TRACE(std::string(s.change) + (ask == 0 ? "" : ", asked again"));
      EXPECT_EQ(fs.Resolve("in\\new.txt"), s.host);
      const bool file = s.text != nullptr;
      EXPECT_EQ(fs.IsFile("in\\NEW.txt"), file);
      EXPECT_EQ(fs.IsDir("in\\new.txt"), s.folder);
      EXPECT_EQ(fs.Exists("in\\new.TXT"), file || s.folder);
      if (file) {
        EXPECT_EQ(fs.ReadAll("in\\new.txt"), s.text);
      } else if (!s.folder) {
        EXPECT_EQ(FailureCode([&] { fs.ReadAll("in\\new.txt"); }), kErrFileNotFound);
      }
    }
  }
}

// A folder looked for and not found is known to be absent, and nothing is looked up in it or
// below it, until its name comes in the folder above: whatever another program then makes
// there (in any spelling, by a rename, as a link) must be found at once.
TEST(FileSystemResolve, AMissingFolderIsFoundOnceAnotherProgramMakesIt) {
  TempDir dir;
  dir.Write("Sub/Here.cfg", "here");
  FileSystem fs(dir.path());
  const std::string root = dir.path() + "/";
  struct Step {
    const char* change;  // done by another program
    std::function<void()> apply;
    std::string host;                   // what "gone\\deeper\\X.cfg" names afterwards
    const char* text;                   // its text when it is a file, else null
    bool outer = false, inner = false;  // "gone" and "gone\\deeper" are folders
  } steps[] = {
      {"nothing yet", [] {}, root + "gone/deeper/X.cfg", nullptr},
      {"the outer folder is made", [&] { dir.MakeDir("gone"); }, root + "gone/deeper/X.cfg",
       nullptr, true},
      {"the inner one is made in upper case with the file",
       [&] { dir.Write("gone/DEEPER/x.CFG", "inner"); }, root + "gone/DEEPER/x.CFG", "inner", true,
       true},
      {"both are removed", [&] { std::filesystem::remove_all(root + "gone"); },
       root + "gone/deeper/X.cfg", nullptr},
      {"both are made at once in mixed case", [&] { dir.Write("Gone/Deeper/X.Cfg", "mixed"); },
       root + "Gone/Deeper/X.Cfg", "mixed", true, true},
      {"they are renamed away", [&] { std::filesystem::rename(root + "Gone", root + "away"); },
       root + "gone/deeper/X.cfg", nullptr},
      {"they are renamed back in lower case",
       [&] { std::filesystem::rename(root + "away", root + "gone"); }, root + "gone/Deeper/X.Cfg",
       "mixed", true, true},
      {"a link to another folder takes their place",
       [&] {
         std::filesystem::remove_all(root + "gone");
         dir.Write("other/deeper/x.cfg", "linked");
         std::filesystem::create_directory_symlink(root + "other", root + "gone");
       },
       root + "gone/deeper/x.cfg", "linked", true, true},
      {"the link is left dangling", [&] { std::filesystem::remove_all(root + "other"); },
       root + "gone/deeper/X.cfg", nullptr},
      {"its target is made again", [&] { dir.Write("other/deeper/x.cfg", "again"); },
       root + "gone/deeper/x.cfg", "again", true, true},
  };
  for (const Step& s : steps) {
    s.apply();
    for (int ask = 0; ask < 2; ++ask) {  // asked again, from what was remembered
      SCOPED_TRACE(std::string(s.change) + (ask == 0 ? "" : ", asked again"));
      EXPECT_EQ(fs.Resolve("gone\\deeper\\X.cfg"), s.host);
      EXPECT_EQ(fs.IsFile("GONE\\deeper\\x.cfg"), s.text != nullptr);
      EXPECT_EQ(fs.Exists("gone\\deeper\\x.cfg"), s.text != nullptr);
      EXPECT_EQ(fs.IsDir("gone"), s.outer);
      EXPECT_EQ(fs.IsDir("gone\\DEEPER\\"), s.inner);
      if (s.text != nullptr) {
        EXPECT_EQ(fs.ReadAll("gone\\deeper\\x.cfg"), s.text);
      } else {
        EXPECT_EQ(FailureCode([&] { fs.ReadAll("gone\\deeper\\x.cfg"); }),
                  s.inner ? kErrFileNotFound : kErrPathNotFound);
      }
      // Back out of the missing folder: the folders there are looked in as ever.
      EXPECT_EQ(fs.ReadAll("gone\\deeper\\..\\..\\sub\\HERE.CFG"), "here");
      EXPECT_EQ(fs.IsFile("gone\\..\\SUB\\here.cfg"), true);
    }
  }
}

// Reading and renaming try the name as given first and making a file leaves the exact name to
// the call that makes it; every other spelling of an existing name must still be found, in a
// folder with upper-case names and in one without.
TEST(FileSystemResolve, ReadsAndWritesFindEveryOtherSpellingOfAName) {
  struct Case {
    const char* on_disk;  // in "in", beside "other.txt" (or "Other.TXT": upper case there)
    const char* dos;
  } cases[] = {
      {"file.txt", "FILE.TXT"}, {"FILE.TXT", "file.txt"}, {"File.Txt", "file.txt"},
      {"File.Txt", "FILE.TXT"}, {"file.txt", "file.txt"}, {"file.txt", "File.txt"},
  };
  for (const char* beside : {"other.txt", "Other.TXT"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.dos) + " for " + c.on_disk + " beside " + beside);
      TempDir dir;
      dir.Write(std::string("in/") + beside, "");
      dir.Write(std::string("in/") + c.on_disk, "old");
      FileSystem fs(dir.path());
      const std::string path = std::string("in\\") + c.dos;
      for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(fs.ReadAll(path), "old");
      EXPECT_EQ(FailureCode([&] { fs.WriteNew(path, "new"); }), kErrFileExists);
      fs.WriteAll("in\\moved.txt", "moved");
      EXPECT_EQ(FailureCode([&] { fs.Rename("in\\moved.txt", path); }), kErrFileExists);
      fs.WriteAll(path, "rewritten");
      fs.AppendText(path).Write("+");
      EXPECT_EQ(dir.Read(std::string("in/") + c.on_disk), "rewritten+");
      std::size_t names = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Host("in"))) {
        ++names;
      }
      EXPECT_EQ(names, 3u);                // no second spelling made
      fs.Rename(path, "in\\renamed.txt");  // the source in its own spelling
      EXPECT_EQ(dir.Read("in/renamed.txt"), "rewritten+");
      EXPECT_FALSE(dir.Exists(std::string("in/") + c.on_disk));
      EXPECT_EQ(FailureCode([&] { fs.Rename(path, "in\\again.txt"); }), kErrFileNotFound);
    }
  }
}

TEST(FileSystemResolve, ChangeDirMovesOnlyTheFileSystemsOwnFolder) {
  TempDir dir;
  dir.Write("NMail/Out/1.txt", "x");
  // The slash at the end must not show up in CurrentDir, or paths built from it would hold two in
  // a row.
  FileSystem fs(dir.path() + "/");
  EXPECT_EQ(fs.CurrentDir(), dir.path());
  std::string process_cwd = std::filesystem::current_path().string();

  fs.ChangeDir("nmail");
  EXPECT_EQ(fs.CurrentDir(), dir.path() + "/NMail");
  EXPECT_TRUE(fs.IsFile("OUT\\1.TXT"));
  fs.ChangeDir("out");
  fs.ChangeDir("..");
  EXPECT_EQ(fs.CurrentDir(), dir.path() + "/NMail");
  fs.ChangeDir("..");
  EXPECT_EQ(fs.CurrentDir(), dir.path());
  // The process keeps its own current folder throughout; relative DOS paths depend on the
  // FileSystem alone.
  EXPECT_EQ(std::filesystem::current_path().string(), process_cwd);

  // A missing folder and a path that names a file give the same error, and neither attempt moves
  // the current folder.
  EXPECT_EQ(FailureCode([&] { fs.ChangeDir("nowhere"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.ChangeDir("nmail\\out\\1.txt"); }), kErrPathNotFound);
  EXPECT_EQ(fs.CurrentDir(), dir.path());
}

TEST(FileSystemResolve, ExistenceTellsFilesFromFolders) {
  TempDir dir;
  dir.Write("Work/A.txt", "");
  FileSystem fs(dir.path());
  EXPECT_TRUE(fs.Exists("work"));
  EXPECT_TRUE(fs.IsDir("WORK"));
  EXPECT_FALSE(fs.IsFile("work"));
  EXPECT_TRUE(fs.IsFile("work\\a.TXT"));
  EXPECT_FALSE(fs.IsDir("work\\a.txt"));
  EXPECT_FALSE(fs.Exists("work\\b.txt"));
  // The name resolves to /dev/null, which exists but is a device and not a regular file.
  EXPECT_FALSE(fs.IsFile("nul"));
}

TEST(Wildcards, MatchTheDosWay) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.msg", "3.msg", true},
      {"*.msg", "3.MSG", true},
      {"*.MSG", "10.msg", true},
      {"*.msg", "3.msgx", false},
      {"*.msg", "msg", false},
      {"*.msg", ".msg", true},  // "*" matches no character too
      {"*.tx$", "A.TX$", true},
      {"*.*", "README", true},  // a name without a dot has an empty extension
      {"*.*", "a.b.c", true},
      {"*", "x.tmp", true},
      {"12345678.*", "12345678.TXT", true},
      {"12345678.*", "12345678.wrk", true},
      {"12345678.*", "12345678", true},
      {"12345678.*", "123456789.txt", false},
      {"*.", "noext", true},
      {"*.", "a.txt", false},
      {"?.msg", "3.msg", true},
      {"?.msg", "33.msg", false},
      {"?.msg", ".msg", false},
      {"*.$$$", "POSTRIX.$$$", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*ab", "aab", true},
      {"address.lst", "ADDRESS.LST", true},
      {"address.lst", "address.ls", false},
      {"address.", "ADDRESS", true},
      {"address.", "address.lst", false},
      {"*.*", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

// The names readdir gives for a folder, in its order.
std::vector<std::string> ReaddirOrder(const std::string& host) {
  std::vector<std::string> names;
  DIR* d = ::opendir(host.c_str());
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

TEST(FileSystemList, GivesFilesOnlyInUpperCaseInDirectoryOrder) {
  TempDir dir;
  const char* files[] = {"3.msg", "10.MSG", "Readme", "x.txt", "big.Msg", "7.msg"};
  for (const char* f : files) dir.Write(std::string("NetMail/") + f, "x");
  dir.MakeDir("NetMail/sub.msg");  // a folder that matches the pattern is not listed
  FileSystem fs(dir.path());

  // The order of a folder is up to the host's file system, so the expected list is built from
  // readdir itself and cannot be written out here.
  std::vector<std::string> expected;
  for (const std::string& name : ReaddirOrder(dir.Host("NetMail"))) {
    // readdir also gives folders, so the one whose name fits the pattern is taken out by hand. The
    // length check drops names too short to hold ".MSG", among them "." and "..".
    if (name == "sub.msg" || name.size() < 4) continue;
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.ends_with(".MSG")) expected.push_back(upper);
  }
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(fs.List("netmail\\*.msg"), expected);
  EXPECT_EQ(fs.List("NETMAIL\\*.*").size(), 6u);
  // A path that ends in a backslash lists the whole folder: the same six files as "*.*", without
  // the subfolder.
  EXPECT_EQ(fs.List("netmail\\").size(), 6u);
  EXPECT_EQ(fs.List("netmail\\readme"), std::vector<std::string>{"README"});
  EXPECT_TRUE(fs.List("nowhere\\*.msg").empty());
  EXPECT_TRUE(fs.List("netmail\\*.wrk").empty());

  fs.ChangeDir("netmail");
  EXPECT_EQ(fs.List("*.msg"), expected);
  // A drive letter without a backslash keeps the pattern relative to the current folder.
  EXPECT_EQ(fs.List("C:*.msg"), expected);
}

TEST(FileSystemList, DeleteMatchingDeletesOnlyWhatMatches) {
  TempDir dir;
  dir.Write("work/mime.tmp", "");
  dir.Write("work/Subject.TMP", "");
  dir.Write("work/keep.txt", "");
  dir.Write("POSTRIX.$$$", "");
  FileSystem fs(dir.path());
  EXPECT_EQ(fs.DeleteMatching("work\\*.tmp"), 2);
  EXPECT_EQ(fs.DeleteMatching("*.$$$"), 1);
  EXPECT_EQ(fs.DeleteMatching("work\\*.tmp"), 0);
  EXPECT_TRUE(dir.Exists("work/keep.txt"));
  EXPECT_FALSE(dir.Exists("work/Subject.TMP"));
  EXPECT_FALSE(dir.Exists("POSTRIX.$$$"));

  // A folder listed empty and then filled by another program lists what it holds now.
  fs.Delete("work\\keep.txt");
  EXPECT_TRUE(fs.List("work\\*.*").empty());
  dir.Write("work/Late.tmp", "");
  EXPECT_EQ(fs.DeleteMatching("work\\*.tmp"), 1);
  EXPECT_FALSE(dir.Exists("work/Late.tmp"));
}

// The names of a folder counted by their folded letters answer "in no spelling" for certain:
// a name counted stays found in every spelling until each name sharing its letters is gone.
TEST(FoldedNames, AnswerMissingOnlyForNamesInNoSpelling) {
  FoldedNames names;
  EXPECT_TRUE(names.KnownEmpty());
  EXPECT_FALSE(names.MayHave("a.txt"));
  for (int i = 0; i < 1000; ++i) names.Add("Mail" + std::to_string(i) + ".TXT");  // grows
  for (int i = 0; i < 1000; i += 2) names.Remove("MAIL" + std::to_string(i) + ".txt");
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(names.MayHave("mail" + std::to_string(i) + ".txt"), i % 2 == 1) << i;
  }
  // Twins in case: one removed, the other is still there.
  names.Add("x.msg");
  names.Add("X.MSG");
  names.Remove("x.msg");
  EXPECT_TRUE(names.MayHave("x.Msg"));
  names.Remove("X.MSG");
  EXPECT_FALSE(names.MayHave("x.msg"));
  // A name never counted takes no other name's count away.
  names.Remove("never.txt");
  EXPECT_TRUE(names.MayHave("mail1.txt"));
  EXPECT_FALSE(names.KnownEmpty());
  // Past the most names counted nothing is known.
  for (std::size_t i = 0; i <= FoldedNames::kMaxNames; ++i) names.Add(std::to_string(i));
  EXPECT_FALSE(names.Known());
  EXPECT_TRUE(names.MayHave("a.txt"));
  EXPECT_FALSE(names.KnownEmpty());
}

std::vector<std::string> ReadLines(std::string data, std::size_t start = 0) {
  TextReader in(std::move(data), start);
  std::vector<std::string> lines;
  while (!in.Eof()) lines.push_back(in.ReadLine());
  // Reading on after Eof has to fail, so every case that goes through this helper checks the end
  // of the data as well.
  EXPECT_EQ(FailureCode([&] { in.ReadLine(); }), kErrInputPastEnd);
  return lines;
}

TEST(TextReading, FollowsTheLineRule) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string data;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\n", {"abc"}},  // no empty line after the last line end
      {"abc\r", {"abc"}},
      {"a\rb\r\nc", {"a", "b", "c"}},
      {"a\nb\r\n", {"a\nb"}},  // a lone LF stays in the line
      {"a\n\r\n", {"a\n"}},
      {"a\r\r\n", {"a", ""}},  // only an LF right after the CR belongs to the line end
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {std::string("a\0b\r\n", 5), {"ab"}},  // NUL bytes are dropped
      // A NUL after the last line end (as the message editor leaves it) is an empty line.
      {std::string("abc\r\ndef\r\0", 10), {"abc", "def", ""}},
      {std::string("abc\0", 4), {"abc"}},
      {std::string("\0\0a\0\0b\0\rc\0", 11), {"ab", "c"}},  // NUL runs anywhere in a line
      {std::string("\0", 1), {""}},
      {"\r\r\n\n\r", {"", "", "\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLines(c.data), c.lines) << "data: " << c.data;
  EXPECT_EQ(ReadLines("header\r\nbody", 8), Lines{"body"});
  EXPECT_EQ(ReadLines("abc", 9), Lines{});
}

TEST(TextReading, OpenTextReadsAFileFromAByte) {
  TempDir dir;
  dir.Write("Cfg.TXT", "one\r\ntwo\r\n");
  FileSystem fs(dir.path());
  TextReader all = fs.OpenText("cfg.txt");
  EXPECT_EQ(all.ReadLine(), "one");
  // "one" with its CR and LF takes 5 bytes, so byte 5 is the first of the second line.
  TextReader rest = fs.OpenText("CFG.TXT", 5);
  EXPECT_EQ(rest.ReadLine(), "two");
  EXPECT_TRUE(rest.Eof());
  EXPECT_EQ(FailureCode([&] { fs.OpenText("none.txt"); }), kErrFileNotFound);
  // A missing folder on the way has its own number, distinct from that of a missing file in a
  // folder that exists.
  EXPECT_EQ(FailureCode([&] { fs.OpenText("nodir\\none.txt"); }), kErrPathNotFound);
}

TEST(TextWriting, EndsLinesWithCrLfReplacesAppendsAndDiscards) {
  TempDir dir;
  dir.Write("Log.txt", "old\r\n");
  FileSystem fs(dir.path());
  {
    TextWriter w = fs.CreateText("new.txt");
    w.WriteLine("a");
    w.Write("b");
    // An empty WriteLine adds just the line end, which completes the "b" written before it.
    w.WriteLine("");
  }  // written out at destruction
  EXPECT_EQ(dir.Read("new.txt"), "a\r\nb\r\n");

  TextWriter again = fs.CreateText("NEW.TXT");
  again.WriteLine("c");
  again.Close();
  EXPECT_EQ(dir.Read("new.txt"), "c\r\n");
  // A closed writer takes no more text: it fails at the call, and what was written before stays as
  // it is.
  EXPECT_EQ(FailureCode([&] { again.WriteLine("late"); }), kErrBadFileName);

  TextWriter log = fs.AppendText("LOG.TXT");
  log.WriteLine("more");
  log.Close();
  EXPECT_EQ(dir.Read("Log.txt"), "old\r\nmore\r\n");

  TextWriter none = fs.AppendText("NUL");
  none.WriteLine("gone");
  none.Close();
  // There is no folder "work" here. The device name is accepted all the same, and neither the
  // folder nor a file may come into being.
  TextWriter none2 = fs.CreateText("work\\nul");
  none2.WriteLine("gone");
  none2.Close();
  EXPECT_FALSE(dir.Exists("NUL"));
  EXPECT_FALSE(dir.Exists("nul"));
  EXPECT_FALSE(dir.Exists("work"));

  // A bad path fails when the file is opened, not only when it is written out.
  EXPECT_EQ(FailureCode([&] { fs.CreateText("nodir\\x.txt"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.AppendText("nodir\\x.txt"); }), kErrPathNotFound);
}

// Rewriting an existing file (CreateText, WriteAll, Copy) gives it only the new bytes and
// leaves what else it is as it was: its permission bits, its other names, the link it is
// reached through, and a read-only file stays unwritable.
TEST(TextWriting, RewritingAFileKeepsWhatItIs) {
  TempDir dir;
  FileSystem fs(dir.path());
  // The three ways of rewriting a file go through the same checks. In the first, the text reaches
  // the disk when the writer is destroyed at the end of the function.
  const std::function<void(const char*)> ways[] = {
      [&](const char* dos) {
        TextWriter w = fs.CreateText(dos);
        w.Write("new");
      },
      [&](const char* dos) { fs.WriteAll(dos, "new"); },
      [&](const char* dos) {
        dir.Write("source.txt", "new");
        fs.Copy("source.txt", dos);
      },
  };
  for (const auto& rewrite : ways) {
    dir.Write("mode.txt", "old text");
    ::chmod(dir.Host("mode.txt").c_str(), 0640);
    rewrite("mode.txt");
    EXPECT_EQ(dir.Read("mode.txt"), "new");
    struct stat st;
    // The mask removes the file type from st_mode and leaves the permission bits to compare.
    ASSERT_EQ(::stat(dir.Host("mode.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    dir.Write("linked.txt", "old text");
    // The second name may remain from the round before, and creating a hard link fails when its
    // name is already taken.
    std::filesystem::remove(dir.Host("other-name.txt"));
    std::filesystem::create_hard_link(dir.Host("linked.txt"), dir.Host("other-name.txt"));
    rewrite("linked.txt");
    // Both names belong to one file, so the new text must show under the other name too. Writing a
    // new file and renaming it over the old one would leave "old text" here.
    EXPECT_EQ(dir.Read("other-name.txt"), "new");

    dir.Write("target.txt", "old text");
    std::filesystem::remove(dir.Host("link.txt"));
    std::filesystem::create_symlink("target.txt", dir.Host("link.txt"));
    rewrite("link.txt");
    // The path must still be a link, with the new text in the file it points to; replacing the
    // link itself would leave the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Host("link.txt")));
    EXPECT_EQ(dir.Read("target.txt"), "new");

    if (!RunningAsRoot()) {
      // The refusal must come as an error with the old text intact. Write permission is given back
      // afterwards, so the next round can fill the file again.
      dir.Write("read-only.txt", "old text");
      ::chmod(dir.Host("read-only.txt").c_str(), 0444);
      EXPECT_EQ(FailureCode([&] { rewrite("read-only.txt"); }), kErrPermissionDenied);
      EXPECT_EQ(dir.Read("read-only.txt"), "old text");
      ::chmod(dir.Host("read-only.txt").c_str(), 0644);
    }
  }
}

TEST(TextWriting, WritesLongTextInChunks) {
  TempDir dir;
  FileSystem fs(dir.path());
  std::string line(999, 'x');
  TextWriter w = fs.CreateText("big.txt");
  // Each line is 999 characters and a line end of 2, so 200 of them make 200200 bytes. That is
  // more than the writer holds back, so part of it is on the disk before Close.
  for (int i = 0; i < 200; ++i) w.WriteLine(line);
  EXPECT_GT(std::filesystem::file_size(dir.Host("big.txt")), 0u);  // some already written
  w.Close();
  EXPECT_EQ(std::filesystem::file_size(dir.Host("big.txt")), 200u * 1001u);
}

TEST(FileOperations, RenameMovesAcrossFoldersAndNeverReplaces) {
  TempDir dir;
  dir.Write("NetMail/5.MSG", "five");
  dir.Write("Sent/1.msg", "one");
  dir.Write("NetMail/1.msg", "other");
  FileSystem fs(dir.path());

  // The folder keeps its spelling on the disk, "Sent", while the new file name is taken as written
  // in the request.
  fs.Rename("netmail\\5.msg", "sent\\7.msg");
  EXPECT_FALSE(dir.Exists("NetMail/5.MSG"));
  EXPECT_EQ(dir.Read("Sent/7.msg"), "five");

  // The target differs from the existing "Sent/1.msg" only in case, which still counts as taken.
  // Both files must keep their content.
  EXPECT_EQ(FailureCode([&] { fs.Rename("netmail\\1.msg", "SENT\\1.MSG"); }), kErrFileExists);
  EXPECT_EQ(dir.Read("Sent/1.msg"), "one");
  EXPECT_EQ(dir.Read("NetMail/1.msg"), "other");

  // The errors tell the cases apart: no such source file, no source folder, no target folder, and
  // a device as the target. The last check shows that the source outlives the failed attempts.
  EXPECT_EQ(FailureCode([&] { fs.Rename("netmail\\9.msg", "sent\\9.msg"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Rename("nodir\\9.msg", "sent\\9.msg"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Rename("netmail\\1.msg", "nodir\\1.msg"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Rename("netmail\\1.msg", "nul"); }), kErrPathAccess);
  EXPECT_EQ(dir.Read("NetMail/1.msg"), "other");
}

TEST(FileOperations, RenameCopiesBetweenFileSystems) {
  TempDir dir;
  struct stat tmp_st, shm_st;
  // The test needs two different devices. On a single one the host's plain rename would do, and
  // the move by copying would not be exercised.
  if (::stat(dir.path().c_str(), &tmp_st) != 0 || ::stat("/dev/shm", &shm_st) != 0 ||
      tmp_st.st_dev == shm_st.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  }
  std::string other_tmpl = "/dev/shm/postrix-test-XXXXXX";
  // mkdtemp replaces the X letters in place, so it needs a buffer that it may write to.
  std::string other = ::mkdtemp(other_tmpl.data());
  dir.Write("a.txt", "moved");
  FileSystem fs(dir.path());
  fs.Rename("a.txt", DosRooted(other) + "\\B.txt");
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(fs.ReadAll(DosRooted(other) + "\\b.txt"), "moved");
  std::filesystem::remove_all(other);
}

TEST(FileOperations, DeleteTellsAMissingFileFromAMissingFolder) {
  TempDir dir;
  dir.Write("Work/X.tmp", "");
  FileSystem fs(dir.path());
  fs.Delete("work\\x.tmp");
  EXPECT_FALSE(dir.Exists("Work/X.tmp"));
  EXPECT_EQ(FailureCode([&] { fs.Delete("work\\x.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Delete("nodir\\x.tmp"); }), kErrPathNotFound);
  // The device name is refused as a missing file, and the check after it makes sure that /dev/null
  // itself was not removed.
  EXPECT_EQ(FailureCode([&] { fs.Delete("nul"); }), kErrFileNotFound);
  EXPECT_TRUE(std::filesystem::exists("/dev/null"));
}

// Moves and deletions made ready here and run on another thread: found as Rename and Delete
// find them (an existing target in another spelling refused, the source by its name as given),
// the fault plan asked, the changes seen by the file system afterwards; nothing made ready
// where the file layer itself must do the work (a file held in memory, a folder that is not
// there). What fails there is done again by Rename, which also finds other spellings.
TEST(FileOperations, PreparedMovesRunOnAnotherThread) {
  TempDir dir;
  dir.Write("NetMail/5.MSG", "five");
  dir.Write("NetMail/6.MSG", "six");
  dir.Write("NetMail/1.msg", "other");
  dir.Write("Sent/1.msg", "one");
  dir.Write("Work/X.tmp", "");
  FileSystem fs(dir.path());
  EXPECT_FALSE(fs.Exists("sent\\7.msg"));  // known missing before the move
  std::vector<PreparedMove> moves;
  for (const auto& [from, to] :
       {std::pair{"netmail\\5.MSG", "sent\\7.msg"}, std::pair{"netmail\\1.msg", "SENT\\1.MSG"},
        std::pair{"netmail\\6.msg", "sent\\6.msg"}}) {
    std::optional<PreparedMove> move = fs.PrepareMove(from, to);
    ASSERT_TRUE(move) << from;
    moves.push_back(std::move(*move));
  }
  std::optional<PreparedMove> deletion = fs.PrepareDelete("work\\x.tmp");
  ASSERT_TRUE(deletion);
  int errs[4] = {-1, -1, -1, -1};
  bool injected[4] = {true, true, true, true};
  std::thread([&] {
    for (int i = 0; i < 3; ++i) errs[i] = moves[i].Run(injected[i]);
    errs[3] = deletion->Run(injected[3]);
  }).join();
  EXPECT_EQ(errs[0], 0);
  EXPECT_EQ(errs[1], EEXIST);
  EXPECT_EQ(errs[2], ENOENT) << "6.msg is there as 6.MSG";
  EXPECT_EQ(errs[3], 0);
  EXPECT_FALSE(injected[0] || injected[1] || injected[2] || injected[3]);
  EXPECT_EQ(dir.Read("Sent/7.msg"), "five");
  EXPECT_EQ(dir.Read("Sent/1.msg"), "one");
  EXPECT_EQ(dir.Read("NetMail/1.msg"), "other");
  EXPECT_TRUE(fs.IsFile("sent\\7.msg"));
  EXPECT_FALSE(fs.Exists("netmail\\5.msg"));
  EXPECT_FALSE(fs.Exists("work\\x.tmp"));
  fs.Rename("netmail\\6.msg", "sent\\6.msg");
  EXPECT_EQ(dir.Read("Sent/6.msg"), "six");

  testkit::FailNth plan(1, EIO);
  fs.SetFaultPlan(&plan);
  std::optional<PreparedMove> refused = fs.PrepareMove("netmail\\1.msg", "sent\\8.msg");
  ASSERT_TRUE(refused);
  bool was_injected = false;
  EXPECT_EQ(refused->Run(was_injected), EIO);
  EXPECT_TRUE(was_injected);
  EXPECT_EQ(plan.failed(), "rename " + dir.Host("NetMail/1.msg"));
  EXPECT_EQ(FailureCode([&] { refused->Fail(EIO); }), FailureCode([&] { FailErrno(EIO, ""); }));
  EXPECT_EQ(dir.Read("NetMail/1.msg"), "other");
  fs.SetFaultPlan(nullptr);

  fs.KeepInMemory("work\\*.tmp");
  fs.WriteAll("work\\held.tmp", "held");
  EXPECT_FALSE(fs.PrepareMove("work\\held.tmp", "sent\\9.msg"));
  EXPECT_FALSE(fs.PrepareMove("netmail\\1.msg", "work\\held2.tmp"));
  EXPECT_FALSE(fs.PrepareDelete("work\\held.tmp"));
  EXPECT_FALSE(fs.PrepareMove("nodir\\9.msg", "sent\\9.msg"));
}

// New files made ahead (and their names looked up ahead): each file WriteNew makes is whole,
// under its name, in the folder the path names now (also once that folder has been replaced),
// with the permissions a file made at once has; an existing name still fails with 58; a forked
// process makes its own files and never shares one with its parent; when it stops no descriptor is
// left open.
TEST(FileOperations, NewFilesMadeAheadAreLikeFilesMadeAtOnce) {
  TempDir dir;
  dir.MakeDir("NetMail");
  dir.MakeDir("Files");
  FileSystem fs(dir.path());
  fs.WriteNew("netmail\\0.msg", "made at once");
  // The unnamed files this process holds open.
  const auto unnamed = [] {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      n += std::filesystem::read_symlink(e.path(), ec).string().ends_with("(deleted)");
    }
    return n;
  };
  // At most 40 each: more than the test takes, so that 16 stay ready in each.
  fs.MakeFilesAhead({"netmail\\", "files\\", "nodir\\"}, 40);
  fs.NamesAhead("netmail\\", {"1.msg", "2.msg", "3.msg", "4.msg", "5.msg", "6.msg", "0.msg"});
  for (int n = 1; n <= 6; ++n) {
    fs.WriteNew("netmail\\" + std::to_string(n) + ".msg", "message " + std::to_string(n), false);
  }
  fs.WriteNew("files\\A.BIN", "attachment", false);
  EXPECT_EQ(FailureCode([&] { fs.WriteNew("netmail\\3.msg", "again", false); }), kErrFileExists);

  // Both folders' files made ahead are ready (SpareFiles keeps 16 each), so that the child
  // could take one.
  for (int i = 0; i < 1000 && unnamed() < 32; ++i) ::usleep(10000);
  ASSERT_EQ(unnamed(), 32) << "no files made ahead";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs.WriteNew("netmail\\c.msg", "the child's", false);
    fs.StopFilesAhead();
    ::_exit(0);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs.WriteNew("netmail\\7.msg", "message 7", false);

  std::filesystem::rename(dir.Host("NetMail"), dir.Host("Old"));
  dir.MakeDir("NetMail");
  fs.WriteNew("netmail\\8.msg", "message 8", false);
  fs.StopFilesAhead();
  EXPECT_EQ(unnamed(), 0);

  std::set<std::string> names;
  std::set<ino_t> inodes;
  struct stat at_once;
  ASSERT_EQ(::stat(dir.Host("Old/0.msg").c_str(), &at_once), 0);
  for (const char* folder : {"Old", "NetMail", "Files"}) {
    for (const auto& e : std::filesystem::directory_iterator(dir.Host(folder))) {
      names.insert(std::string(folder) + "/" + e.path().filename().string());
      struct stat st;
      ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
      inodes.insert(st.st_ino);
      EXPECT_EQ(st.st_nlink, 1u) << e.path();
      EXPECT_EQ(st.st_mode, at_once.st_mode) << e.path();
      EXPECT_EQ(st.st_uid, at_once.st_uid);
      EXPECT_EQ(st.st_gid, at_once.st_gid);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"Old/0.msg", "Old/1.msg", "Old/2.msg", "Old/3.msg",
                                          "Old/4.msg", "Old/5.msg", "Old/6.msg", "Old/7.msg",
                                          "Old/c.msg", "NetMail/8.msg", "Files/A.BIN"}));
  EXPECT_EQ(inodes.size(), names.size()) << "a file made ahead was given two names";
  EXPECT_EQ(dir.Read("Old/3.msg"), "message 3");
  EXPECT_EQ(dir.Read("Old/7.msg"), "message 7");
  EXPECT_EQ(dir.Read("Old/c.msg"), "the child's");
  EXPECT_EQ(dir.Read("NetMail/8.msg"), "message 8");
  EXPECT_EQ(dir.Read("Files/A.BIN"), "attachment");
}

TEST(FileOperations, MakeDirCopyAndWholeFiles) {
  TempDir dir;
  FileSystem fs(dir.path());
  fs.MakeDir("Files");
  EXPECT_TRUE(dir.Exists("Files"));
  // A folder of the same name in another case is already there, so this fails.
  EXPECT_EQ(FailureCode([&] { fs.MakeDir("FILES"); }), kErrPathAccess);
  // Only the last folder of a path is made; "a" is missing, so the call fails and does not create
  // both.
  EXPECT_EQ(FailureCode([&] { fs.MakeDir("a\\b"); }), kErrPathNotFound);

  // The length is given because the bytes begin with a NUL, which would end a plain C string.
  // Whole-file reading and writing must leave NUL, CR, LF and 0xFF alone, unlike reading by lines,
  // which drops NULs.
  std::string bytes("\0\r\n\xff", 4);
  fs.WriteAll("files\\Data.BIN", bytes);
  EXPECT_EQ(fs.ReadAll("FILES\\data.bin"), bytes);
  fs.WriteAll("files\\data.bin", "new");  // replaces, keeps the existing name
  EXPECT_EQ(dir.Read("Files/Data.BIN"), "new");
  fs.Copy("files\\data.bin", "Copy.bin");
  EXPECT_EQ(dir.Read("Copy.bin"), "new");
  // Reading the device gives nothing and writing to it loses the text, both without an error.
  EXPECT_EQ(fs.ReadAll("nul"), "");
  fs.WriteAll("nul", "gone");
  EXPECT_EQ(FailureCode([&] { fs.ReadAll("missing.bin"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Copy("missing.bin", "x.bin"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.ReadAll("files"); }), kErrPathAccess);
  // The failed copy above must not leave an empty target behind.
  EXPECT_FALSE(dir.Exists("x.bin"));
}

TEST(FileOperations, PermissionDeniedIs70) {
  if (RunningAsRoot()) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  dir.Write("secret.txt", "s");
  // With mode 0500 this folder can be entered and read, but no file can be created in it. The two
  // writes below are therefore refused because of the folder, as their files do not exist.
  dir.MakeDir("locked");
  ::chmod(dir.Host("secret.txt").c_str(), 0);
  ::chmod(dir.Host("locked").c_str(), 0500);
  FileSystem fs(dir.path());
  EXPECT_EQ(FailureCode([&] { fs.ReadAll("secret.txt"); }), kErrPermissionDenied);
  EXPECT_EQ(FailureCode([&] { fs.WriteAll("locked\\new.txt", "x"); }), kErrPermissionDenied);
  EXPECT_EQ(FailureCode([&] { fs.OpenBinary("locked\\new.bin"); }), kErrPermissionDenied);
  ::chmod(dir.Host("locked").c_str(), 0700);
}

TEST(BinaryAccess, ReadsAndWritesAtPositions) {
  TempDir dir;
  FileSystem fs(dir.path());
  BinaryFile f = fs.OpenBinary("NM.CFG");  // created when missing
  EXPECT_EQ(f.Size(), 0u);
  // Writing past the end fills the gap with zero bytes: position 4 plus 3 bytes gives a size of 7.
  f.Write(4, "abc");
  EXPECT_EQ(f.Size(), 7u);
  EXPECT_EQ(f.Read(0, 100), std::string("\0\0\0\0abc", 7));
  f.Write(1, "Z");
  // Positions 1 to 4 hold the new "Z", two zero bytes of the gap and the first letter of "abc".
  EXPECT_EQ(f.Read(1, 4), std::string("Z\0\0a", 4));
  // A read that runs past the end is cut short, and one that starts at or after the end gives an
  // empty string; neither is an error.
  EXPECT_EQ(f.Read(6, 10), "c");
  EXPECT_EQ(f.Read(7, 10), "");
  EXPECT_EQ(f.Read(1000, 10), "");
  // The open file passes to the new object, which can close it with all earlier writes in place.
  BinaryFile moved = std::move(f);
  moved.Close();
  EXPECT_EQ(dir.Read("NM.CFG"), std::string("\0Z\0\0abc", 7));

  BinaryFile again = fs.OpenBinary("nm.cfg");  // an existing file is not truncated
  EXPECT_EQ(again.Size(), 7u);
}

TEST(BinaryAccess, AReadOnlyFileCanBeReadButNotWritten) {
  if (RunningAsRoot()) GTEST_SKIP() << "root writes every file";
  TempDir dir;
  dir.Write("nm.cfg", "config");
  ::chmod(dir.Host("nm.cfg").c_str(), 0400);
  FileSystem fs(dir.path());
  // Opening must succeed even though the file cannot be written; the refusal comes only with the
  // first Write.
  BinaryFile f = fs.OpenBinary("NM.CFG");
  EXPECT_EQ(f.Read(0, 3), "con");
  EXPECT_EQ(FailureCode([&] { f.Write(0, "x"); }), kErrPermissionDenied);
}

TEST(FileNames, FileNamePartIsAfterTheLastBackslash) {
  EXPECT_EQ(FileNamePart("nmail\\out\\00000001.txt"), "00000001.txt");
  EXPECT_EQ(FileNamePart("3.msg"), "3.msg");
  // A path that ends in a backslash has no file name, so the answer is empty and not the name of
  // the folder.
  EXPECT_EQ(FileNamePart("work\\"), "");
  EXPECT_EQ(FileNamePart(""), "");
}

// The folder part of a path is kept once resolved; every change another program makes to the
// folders on the way (a folder replaced, renamed, made anew in another spelling, a link turned
// to another folder) must still be seen at once.
TEST(FileSystemResolve, KeptFolderPartsFollowChangesToTheFoldersOnTheWay) {
  TempDir dir;
  dir.Write("Mail/In/1.txt", "");
  FileSystem fs(dir.path());
  const std::string root = dir.path() + "/";
  EXPECT_EQ(fs.Resolve("mail\\in\\1.TXT"), root + "Mail/In/1.txt");
  struct Step {
    const char* change;
    std::function<void()> apply;
    std::string host;  // what "mail\in\1.TXT" names afterwards
  } steps[] = {
      {"the inner folder is renamed",
       [&] { std::filesystem::rename(root + "Mail/In", root + "Mail/IN"); },
       root + "Mail/IN/1.txt"},
      {"the outer folder is made anew in lower case",
       [&] {
         std::filesystem::remove_all(root + "Mail");
         dir.Write("mail/in/1.txt", "");
       },
       root + "mail/in/1.txt"},
      {"the outer folder is replaced by a link to another",
       [&] {
         dir.Write("other/IN/1.TXT", "");
         std::filesystem::remove_all(root + "mail");
         // The link keeps its own name in the result: the path goes on through "mail" and is not
         // replaced by "other", but the parts below it take the spelling found in the new target.
         std::filesystem::create_directory_symlink(root + "other", root + "mail");
       },
       root + "mail/IN/1.TXT"},
      {"the link is turned to a third folder",
       [&] {
         dir.Write("third/in/1.txt", "");
         // This removes the link alone; the folder it pointed to stays, so the lookup must notice
         // where the new link leads.
         std::filesystem::remove(root + "mail");
         std::filesystem::create_directory_symlink(root + "third", root + "mail");
       },
       root + "mail/in/1.txt"},
      {"the folders are gone", [&] { std::filesystem::remove(root + "mail"); },
       root + "mail/in/1.TXT"},
  };
  // The same request is made after every step. At the end nothing is left to match, so the answer
  // is the spelling of the request, with "1.TXT" in capitals.
  for (const Step& s : steps) {
    s.apply();
    EXPECT_EQ(fs.Resolve("mail\\in\\1.TXT"), s.host) << s.change;
  }
}

// The folders a program works in are held open once found: whatever another program does to
// them meanwhile, every operation acts on the folder the path names now, never on the one
// held open before.
TEST(FileSystemFolders, OperationsFollowTheFolderThePathNamesNow) {
  TempDir dir;
  const std::string ext = dir.path() + "/";
  const std::string prog = ext + "prog/";
  dir.Write("prog/mail/in/a.txt", "at first");
  FileSystem fs(prog);
  namespace sfs = std::filesystem;
  // Turns (or makes) the link `link` to `target` in one step, as `ln -sfn` does.
  const auto relink = [](const std::string& target, const std::string& link) {
    sfs::create_directory_symlink(target, link + ".new");
    sfs::rename(link + ".new", link);
  };
  struct Step {
    const char* change;
    std::function<void()> apply;  // leaves "a.txt" in the folder "mail\in" names now
    std::string now;              // that folder
    std::string old;              // where the folder of the step before is now (or "")
  } steps[] = {
      {"nothing changed", [] {}, prog + "mail/in", ""},
      {"renamed, another made in its place",
       [&] {
         sfs::rename(prog + "mail/in", prog + "mail/in.old");
         dir.Write("prog/mail/in/a.txt", "");
       },
       prog + "mail/in", prog + "mail/in.old"},
      {"replaced by another renamed over it",
       [&] {
         for (const auto& e : sfs::directory_iterator(prog + "mail/in")) sfs::remove(e.path());
         dir.Write("prog/other/a.txt", "");
         sfs::rename(prog + "other", prog + "mail/in");
       },
       prog + "mail/in", ""},
      {"removed and made anew",
       [&] {
         sfs::remove_all(prog + "mail/in");
         dir.Write("prog/mail/in/a.txt", "");
       },
       prog + "mail/in", ""},
      {"the folder above renamed, another made in its place",
       [&] {
         sfs::rename(prog + "mail", prog + "mail.old");
         dir.Write("prog/mail/in/a.txt", "");
       },
       prog + "mail/in", prog + "mail.old/in"},
      {"turned into a link to a folder elsewhere",
       [&] {
         dir.Write("t1/a.txt", "");
         sfs::rename(prog + "mail/in", prog + "mail/in.old");
         relink(ext + "t1", prog + "mail/in");
       },
       ext + "t1", prog + "mail/in.old"},
      {"the link turned to another folder",
       [&] {
         dir.Write("t2/a.txt", "");
         relink(ext + "t2", prog + "mail/in");
       },
       ext + "t2", ext + "t1"},
      {"the linked folder renamed, another made in its place",
       [&] {
         sfs::rename(ext + "t2", ext + "t2.old");
         dir.Write("t2/a.txt", "");
       },
       ext + "t2", ext + "t2.old"},
      {"linked through a second link",
       [&] {
         dir.Write("t3/a.txt", "");
         relink(ext + "t3", ext + "hop");
         relink(ext + "hop", prog + "mail/in");
       },
       ext + "t3", ext + "t2"},
      {"the second link turned, outside the program's folders",
       [&] {
         dir.Write("t4/a.txt", "");
         relink(ext + "t4", ext + "hop");
       },
       ext + "t4", ext + "t3"},
      {"linked deeper",
       [&] {
         dir.Write("deep/in/a.txt", "");
         relink(ext + "deep/in", prog + "mail/in");
       },
       ext + "deep/in", ext + "t4"},
      {"a folder above the linked one renamed, another made in its place",
       [&] {
         sfs::rename(ext + "deep", ext + "deep.old");
         dir.Write("deep/in/a.txt", "");
       },
       ext + "deep/in", ext + "deep.old/in"},
  };
  int step = 0;
  for (const Step& s : steps) {
    s.apply();
    std::ofstream(s.now + "/a.txt") << s.change;
    // Names of this step's own, so that the folder of the step before can be seen untouched.
    const std::string n = std::to_string(++step);
    EXPECT_EQ(fs.List("mail\\in\\*.*"), std::vector<std::string>{"A.TXT"}) << s.change;
    EXPECT_TRUE(fs.IsFile("mail\\in\\A.TXT")) << s.change;
    EXPECT_EQ(fs.ReadAll("mail\\in\\A.TXT"), s.change);
    EXPECT_EQ(FailureCode([&] {
                fs.WriteNew("mail\\in\\new" + n + ".txt", "new");
                fs.Rename("mail\\in\\a.txt", "mail\\in\\b" + n + ".txt");
                fs.WriteAll("mail\\in\\scratch.txt", "scratch");
                fs.Delete("mail\\in\\Scratch.TXT");
                fs.AppendText("mail\\in\\log" + n + ".txt").WriteLine(s.change);
                fs.MakeDir("mail\\in\\sub" + n);
              }),
              0)
        << s.change;
    EXPECT_EQ(dir.Read(s.now.substr(ext.size()) + "/b" + n + ".txt"), s.change);
    EXPECT_EQ(dir.Read(s.now.substr(ext.size()) + "/new" + n + ".txt"), "new") << s.change;
    EXPECT_EQ(dir.Read(s.now.substr(ext.size()) + "/log" + n + ".txt"),
              std::string(s.change) + "\r\n");
    EXPECT_TRUE(sfs::is_directory(s.now + "/sub" + n)) << s.change;
    EXPECT_FALSE(sfs::exists(s.now + "/scratch.txt")) << s.change;
    if (!s.old.empty()) {
      EXPECT_FALSE(sfs::exists(s.old + "/new" + n + ".txt")) << s.change;
      EXPECT_FALSE(sfs::exists(s.old + "/log" + n + ".txt")) << s.change;
    }
  }
}

// Folders held open are bounded in number, and closed once their folders are gone.
TEST(FileSystemFolders, HeldFoldersDoNotPileUpDescriptors) {
  const auto open_descriptors = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  TempDir dir;
  FileSystem fs(dir.path());
  const std::size_t before = open_descriptors();
  char name[16];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "f%03d", i);
    dir.Write(std::string(name) + "/x.txt", "x");
    const std::string dos = std::string(name) + "\\";
    ASSERT_TRUE(fs.IsFile(dos + "X.TXT"));
    fs.WriteAll(dos + "y.txt", "y");
    ASSERT_EQ(fs.List(dos + "*.TXT").size(), 2u);
    ASSERT_LE(open_descriptors(), before + 40) << "after " << i + 1 << " folders";
  }
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "f%03d", i);
    std::filesystem::remove_all(dir.Host(name));
  }
  EXPECT_FALSE(fs.Exists("f000\\x.txt"));
  EXPECT_LE(open_descriptors(), before + 3);
}

// Files held in memory are files to every operation, and the disk never sees them.
TEST(MemoryFiles, HeldFilesAreFilesToEveryOperationButNeverReachTheDisk) {
  TempDir dir;
  dir.Write("work/keep.txt", "disk");
  dir.Write("moved.txt", "from the disk");
  FileSystem fs(dir.path());
  fs.KeepInMemory("work\\*.tmp");
  // Reads the folder directly, past the FileSystem, so held files that leaked onto the disk would
  // show up here.
  auto on_disk = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Host("work"))) {
      names.push_back(e.path().filename().string());
    }
    return names;
  };

  TextWriter w = fs.CreateText("work\\a.tmp");
  w.WriteLine("one");
  w.Close();
  EXPECT_TRUE(fs.IsFile("work\\a.tmp"));
  EXPECT_TRUE(fs.Exists("WORK\\A.TMP"));
  EXPECT_FALSE(fs.IsDir("work\\a.tmp"));
  // "one" and its CR and LF make 5 bytes, counted from the text in memory.
  EXPECT_EQ(fs.Size("work\\a.tmp"), 5u);
  TextWriter more = fs.AppendText("work\\A.tmp");
  more.WriteLine("two");
  more.Close();
  EXPECT_EQ(fs.ReadAll("work\\a.tmp"), "one\r\ntwo\r\n");
  EXPECT_EQ(fs.OpenText("work\\a.tmp").ReadLine(), "one");
  fs.WriteReplacing("work\\b.tmp", "bee");
  fs.Copy("work\\a.tmp", "work\\c.tmp");
  auto listed = fs.List("work\\*.*");
  // Held files and those on the disk come in one listing. It is sorted because this test does not
  // care about the order between them.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"A.TMP", "B.TMP", "C.TMP", "KEEP.TXT"}));
  EXPECT_EQ(fs.List("work\\b*.tmp"), std::vector<std::string>{"B.TMP"});

  fs.Rename("work\\c.tmp", "work\\d.tmp");
  EXPECT_FALSE(fs.Exists("work\\c.tmp"));
  EXPECT_EQ(fs.ReadAll("work\\d.tmp"), "one\r\ntwo\r\n");
  // A rename must not replace anything, whether the file in the way is held in memory or lies on
  // the disk.
  EXPECT_EQ(FailureCode([&] { fs.Rename("work\\d.tmp", "work\\b.tmp"); }), kErrFileExists);
  EXPECT_EQ(FailureCode([&] { fs.Rename("work\\d.tmp", "work\\keep.txt"); }), kErrFileExists);
  EXPECT_EQ(fs.ReadAll("work\\b.tmp"), "bee");
  // Out of memory onto the disk, whole; and from the disk into memory.
  fs.Rename("work\\d.tmp", "work\\done.txt");
  EXPECT_EQ(dir.Read("work/done.txt"), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs.Exists("work\\d.tmp"));
  fs.Copy("work\\b.tmp", "copy.txt");
  EXPECT_EQ(dir.Read("copy.txt"), "bee");
  // The new name falls under the held pattern, so the content moves into memory and the file on
  // the disk goes away.
  fs.Rename("moved.txt", "work\\e.tmp");
  EXPECT_FALSE(dir.Exists("moved.txt"));
  EXPECT_EQ(fs.ReadAll("work\\e.tmp"), "from the disk");

  fs.Delete("work\\a.tmp");
  EXPECT_FALSE(fs.IsFile("work\\a.tmp"));
  // A held file that was deleted gives the same error as one missing on the disk, for deleting,
  // reading, asking its size and renaming.
  EXPECT_EQ(FailureCode([&] { fs.Delete("work\\a.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.ReadAll("work\\a.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Size("work\\a.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Rename("work\\a.tmp", "work\\f.tmp"); }), kErrFileNotFound);
  EXPECT_EQ(fs.DeleteMatching("work\\*.tmp"), 2);  // b.tmp and e.tmp

  auto names = on_disk();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"done.txt", "keep.txt"}));
}

// A copy found on the disk is taken over at the first write; before a program starts as a
// process every held file goes back to the disk, and it is read there until written anew.
TEST(MemoryFiles, ADiskCopyIsTakenOverAndHeldFilesAreWrittenOutForAProcess) {
  TempDir dir;
  dir.Write("work/Old.TMP", "left");
  FileSystem fs(dir.path());
  fs.KeepInMemory("work\\old.tmp");
  fs.KeepInMemory("work\\new.tmp");
  EXPECT_TRUE(fs.HeldInMemory("WORK\\OLD.TMP"));
  EXPECT_FALSE(fs.HeldInMemory("work\\other.tmp"));
  EXPECT_FALSE(fs.HeldInMemory("old.tmp"));  // another folder

  // Reading alone does not move the file into memory; the disk copy stays until something is
  // written.
  EXPECT_EQ(fs.ReadAll("work\\old.tmp"), "left");  // not yet written: the disk's
  TextWriter w = fs.AppendText("work\\old.tmp");
  w.Write("+more");
  w.Close();
  // The append started from the old content and took it into memory, so the copy on the disk has
  // to go, or there would be two versions of one file.
  EXPECT_FALSE(dir.Exists("work/Old.TMP"));
  EXPECT_EQ(fs.ReadAll("work\\OLD.tmp"), "left+more");
  fs.WriteAll("work\\new.tmp", "new");

  fs.WriteOutMemoryFiles();
  // Writing out loses nothing: the same text can be read through the FileSystem and from the disk.
  EXPECT_EQ(fs.ReadAll("work\\old.tmp"), "left+more");
  EXPECT_EQ(dir.Read("work/old.tmp"), "left+more");
  EXPECT_EQ(dir.Read("work/new.tmp"), "new");
  // A process changes it there; that is what is read, until it is written anew here.
  dir.Write("work/new.tmp", "by the process");
  EXPECT_EQ(fs.ReadAll("work\\new.tmp"), "by the process");
  fs.WriteAll("work\\new.tmp", "again");
  // The new write brings the file back into memory and removes the version the process left.
  EXPECT_FALSE(dir.Exists("work/new.tmp"));
  EXPECT_EQ(fs.ReadAll("work\\new.tmp"), "again");

  // A writer kept open while its file goes out to the disk goes on writing there.
  TextWriter open = fs.CreateText("work\\new.tmp");
  open.Write("first ");
  fs.WriteOutMemoryFiles();
  open.Write("second");
  open.Close();
  // What the writer held back until its close follows what was written out.
  EXPECT_EQ(dir.Read("work/new.tmp"), "first second");
  EXPECT_EQ(fs.ReadAll("work\\new.tmp"), "first second");
}

// Reading the folder-change notices is a system call before each file operation; a file held
// in memory is no file on the disk and needs none, and an operation on the disk needs one
// however many times it asks about its path (the files held in memory, the folder, the name).
TEST(MemoryFiles, OnlyOperationsOnTheDiskLookAtTheFolderChanges) {
  TempDir dir;
  dir.Write("work/Keep.TXT", "disk");
  FileSystem fs(dir.path());
  fs.KeepInMemory("work\\a.tmp");
  fs.KeepInMemory("work\\b.tmp");
  fs.WriteAll("work\\a.tmp", "one");  // taken into memory: looked for on the disk first
  fs.WriteAll("work\\b.tmp", "");
  fs.Delete("work\\b.tmp");  // known to be absent from now on
  struct Case {
    const char* operation;
    std::function<void()> run;
    std::uint64_t looks;
  } cases[] = {
      {"write a held file", [&] { fs.WriteAll("work\\a.tmp", "two"); }, 0},
      {"append to it", [&] { fs.AppendText("work\\A.TMP").WriteLine("three"); }, 0},
      {"read it", [&] { EXPECT_EQ(fs.OpenText("work\\a.tmp").ReadLine(), "twothree"); }, 0},
      {"look at it",
       [&] {
         EXPECT_TRUE(fs.IsFile("work\\a.tmp"));
         EXPECT_TRUE(fs.Exists("work\\a.tmp"));
         EXPECT_FALSE(fs.IsDir("work\\a.tmp"));
         EXPECT_EQ(fs.Size("work\\a.tmp"), 10u);
         EXPECT_FALSE(fs.Exists("work\\b.tmp"));
         EXPECT_TRUE(fs.HeldInMemory("work\\a.tmp"));
         EXPECT_EQ(fs.Resolve("work\\a.tmp"), dir.Host("work/a.tmp"));
       },
       0},
      {"copy, delete and rename held files",
       [&] {
         fs.Copy("work\\a.tmp", "work\\b.tmp");
         fs.Delete("work\\b.tmp");
         fs.Rename("work\\a.tmp", "work\\b.tmp");
       },
       0},
      {"read a file on the disk", [&] { EXPECT_EQ(fs.ReadAll("work\\keep.txt"), "disk"); }, 1},
      {"look at it", [&] { EXPECT_EQ(fs.Size("work\\keep.txt"), 4u); }, 1},
      {"write a new one", [&] { fs.WriteNew("work\\new.txt", "new"); }, 1},
      {"rename it", [&] { fs.Rename("work\\new.txt", "work\\renamed.txt"); }, 1},
      {"write a held file to the disk", [&] { fs.Rename("work\\b.tmp", "work\\b.txt"); }, 1},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = fs.FolderLooks();
    c.run();
    EXPECT_EQ(fs.FolderLooks() - before, c.looks) << c.operation;
  }
  EXPECT_EQ(dir.Read("work/b.txt"), "twothree\r\n");
}

// A held file that grows past the size memory holds (a large attachment) goes on the disk
// whole and is read there; a small one written after it is held again.
TEST(MemoryFiles, AFileTooLargeToHoldIsWrittenToTheDisk) {
  TempDir dir;
  dir.MakeDir("work");
  FileSystem fs(dir.path());
  fs.KeepInMemory("work\\*.tmp");
  const std::string line(1000, 'b');
  TextWriter w = fs.CreateText("work\\big.tmp");
  // 3000 lines of 1002 bytes make 3006000 bytes, written in small pieces, so the limit is crossed
  // while the writer is open. What was in memory by then must go to the disk ahead of the rest,
  // which the size and the first line confirm.
  for (int i = 0; i < 3000; ++i) w.WriteLine(line);
  w.Close();
  EXPECT_TRUE(dir.Exists("work/big.tmp"));
  EXPECT_EQ(fs.Size("work\\big.tmp"), 3000u * 1002u);
  EXPECT_EQ(fs.ReadAll("work\\big.tmp").substr(0, 1002), line + "\r\n");

  // Here the 3145728 bytes come in a single call, so the file is over the limit from the start.
  const std::string large(3u << 20, 'x');
  fs.WriteAll("work\\large.tmp", large);
  EXPECT_EQ(dir.Read("work/large.tmp"), large);
  // Both names fit the held pattern, but the content is on the disk, so the rename has to happen
  // there and leave no file under the old name.
  fs.Rename("work\\large.tmp", "work\\moved.tmp");
  EXPECT_EQ(dir.Read("work/moved.tmp"), large);
  EXPECT_FALSE(dir.Exists("work/large.tmp"));

  // Being on the disk is not permanent for a name: a small text written under it is held again,
  // and the large file must be removed.
  fs.WriteAll("work\\big.tmp", "small");
  EXPECT_FALSE(dir.Exists("work/big.tmp"));
  EXPECT_EQ(fs.ReadAll("work\\big.tmp"), "small");
}

// A new file our own tools make in a held path (the uudecoder's attachments in FILES) is held
// too: every operation sees it, the disk never does, and a name taken in memory or on the disk
// (any spelling) is refused; one too large to hold goes to the disk.
TEST(MemoryFiles, ANewFileFromAToolIsHeldAndNeverReplacesOne) {
  TempDir dir;
  dir.Write("files/Disk.BIN", "disk");
  FileSystem fs(dir.path());
  fs.KeepInMemory("files\\*.*");
  tools::ToolFiles& tool = fs.ToolFileAccess();
  const std::string folder = dir.Host("files");

  EXPECT_EQ(tool.WriteNew(folder, "report.txt", "text"), 0);
  EXPECT_FALSE(dir.Exists("files/report.txt"));
  EXPECT_EQ(fs.ReadAll("files\\REPORT.TXT"), "text");
  EXPECT_TRUE(tool.FolderHas(folder, "Report.Txt"));
  EXPECT_EQ(tool.WriteNew(folder, "REPORT.txt", "again"), EEXIST);
  EXPECT_EQ(tool.WriteNew(folder, "disk.bin", "over"), EEXIST);
  EXPECT_EQ(dir.Read("files/Disk.BIN"), "disk");
  auto listed = fs.List("files\\*.*");
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"DISK.BIN", "REPORT.TXT"}));

  fs.Delete("files\\report.txt");
  const std::string large(kMaxHeldBytes + 1, 'x');
  EXPECT_EQ(tool.WriteNew(folder, "report.txt", large), 0);
  EXPECT_EQ(dir.Read("files/report.txt"), large);
  EXPECT_EQ(fs.Size("files\\report.txt"), large.size());
  EXPECT_EQ(fs.DeleteMatching("files\\*.*"), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Host("files")));
}

}  // namespace
}  // namespace postrix
