// `postrix init`: program folders made for a new point, around an existing GoldED, made again
// over the user's edits, and refused where they would do harm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "setup/init_command.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;

const std::string kBin = POSTRIX_BIN_DIR;

struct Result {
  int status;
  std::string out, err;
};

Result Init(const std::vector<std::string>& words, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = RunInit(words, kBin + "/postrix", in, out, err, false);
  return {status, out.str(), err.str()};
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every path under `root` with its bytes (folders and links marked), to compare before/after.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      tree[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[rel] = "<folder>";
    } else {
      tree[rel] = Read(it->path());
    }
  }
  return tree;
}

const std::vector<std::string> kPoint = {"--yes", "--name=Ivan Petrov", "--address=2:5020/4441.12",
                                         "--email=ivan.petrov@example.org"};

std::vector<std::string> With(std::vector<std::string> words, const std::string& folder) {
  words.push_back(folder);
  return words;
}

// An unattended exchange without the e-mail client: nothing to do, and it must end with 0.
void ExpectCheckRuns(const fs::path& folder) {
  testkit::Ran ran = testkit::RunIn(folder.string(), {kBin + "/postrix", "CHECK"});
  EXPECT_EQ(ran.status, 0) << ran.out;
}

TEST(Init, AFreshFolderIsAProgramFolderThatRuns) {
  testkit::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "point";
  Result r = Init(With(kPoint, dir.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Program folder made: " + dir.string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("./nmsetup.exe"), std::string::npos) << "says how to set up the mailbox";
  // The list of what was made fits an 80-column terminal, its names whole, none left out.
  std::istringstream lines(r.out);
  std::string made;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(dir.string()) != std::string::npos) continue;
    EXPECT_LE(line.size(), 79U) << line;
    if (line.rfind("  made:", 0) == 0 || (!made.empty() && line.rfind("    ", 0) == 0))
      made += line.substr(line.find_first_not_of(' ')) + " ";
  }
  for (const char* name : {"made: golded\\golded.cfg,", " postrix.cfg,", " work\\ADDRESS.LST,",
                           " nmail\\_local.bat,", " nmail\\wattmp.cfg "}) {
    EXPECT_NE(made.find(name), std::string::npos) << name << " in " << made;
  }

  EXPECT_EQ(Read(dir / "postrix.cfg"),
            "GEDPATH golded\r\nGEDRUN golded.bat\r\nGEDCONFIG golded.cfg\r\nGEDCOMPILE "
            "gedcomp.bat\r\nDOSMAIL nmail\r\nARCHIVE archive\r\nFILES files\r\nNETMAIL "
            "netmail\r\nSENT sent\r\nCONNECTION local\r\nLOGFILE postrix.log\r\n");
  const std::string golded = Read(dir / "golded/golded.cfg");
  EXPECT_NE(golded.find("\r\nUSERNAME Ivan Petrov\r\nADDRESS 2:5020/4441.12\r\n"),
            std::string::npos)
      << golded;
  EXPECT_NE(golded.find("AREADEF NETMAIL \"Netmail\" 0 Net Opus ../netmail/"), std::string::npos);
  // The netmail tool in GoldED's place.
  EXPECT_NE(Read(dir / "golded/golded.bat").find("browse"), std::string::npos);
  for (const char* tool :
       {"dos_koi.com", "koi_dos.com", "win_dos.com", "ravno.com", "mime64.exe", "uue.exe"}) {
    EXPECT_EQ(::access((dir / "work" / tool).c_str(), X_OK), 0) << tool;
  }
  const std::string nm = Read(dir / "nmail/nm.cfg");
  ASSERT_EQ(nm.size(), 512u);
  EXPECT_EQ(nm.substr(16, 12), std::string("example.org") + '\0');
  EXPECT_EQ(nm.substr(368, 12), std::string("ivan.petrov") + '\0');
  // The client's scripts with the CR LF line ends the main menu's editor keeps.
  EXPECT_EQ(Read(dir / "nmail/_local.bat").substr(0, 11), "#!/bin/sh\r\n");
  for (const char* f :
       {"nmail/nmsetup.exe", "nmail/_modem.bat", "nmail/dummy.cfg", "nmail/email.log",
        "nmail/chatscr.cfg", "nmail/pppdrc.cfg", "nmail/wattmp.cfg", "work/ADDRESS.LST"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  }
  for (const char* f : {"nmail/in", "nmail/out", "netmail", "sent", "archive", "files"}) {
    EXPECT_TRUE(fs::is_directory(dir / f)) << f;
  }
  ExpectCheckRuns(dir);
}

TEST(Init, AnExistingGoldedIsLinkedInAndNeverWritten) {
  testkit::TempDir tmp;
  const fs::path home = tmp.path();
  // GoldED's folder in the home folder, its netmail folder somewhere else.
  Write(home / ".golded/golded.cfg",
        "; GoldED+ configuration\r\nUSERNAME Ivan Petrov   ; the sysop\r\nADDRESS "
        "2:5020/4441.12\r\nINCLUDE areas.cfg\r\n");
  Write(home / ".golded/areas.cfg", "AREADEF NETMAIL \"Netmail\" 0 Net Opus " +
                                        (home / "fido/netmail").string() +
                                        "/ 2:5020/4441.12 (Loc Pvt)\r\n");
  Write(home / "fido/netmail/1.msg", std::string(190, '\0'));
  const auto golded_before = Tree(home / ".golded");
  const auto netmail_before = Tree(home / "fido");

  const fs::path dir = home / "point";
  // "~" after "--golded=" as the user typed it: the shell leaves it alone there.
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  Result r = Init(
      {"--yes", "--email=ivan.petrov@example.org", "--golded=~/.golded/golded.cfg", "~/point"});
  ::setenv("HOME", saved.c_str(), 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "golded"));
  EXPECT_TRUE(fs::equivalent(dir / "golded", home / ".golded"));
  const std::string cfg = Read(dir / "postrix.cfg");
  const std::string netmail = (home / "fido/netmail").string();
  std::string dos_netmail = netmail;
  for (char& c : dos_netmail) c = c == '/' ? '\\' : c;
  EXPECT_NE(cfg.find("\r\nNETMAIL " + dos_netmail + "\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("GEDCONFIG golded.cfg\r\n"), std::string::npos) << cfg;
  // What the program itself reads there is reported, and where the netmail folder came from.
  EXPECT_NE(r.out.find("GoldED's USERNAME: Ivan Petrov"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GoldED's ADDRESS: 2:5020/4441.12"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("netmail folder: " + netmail + " (areas.cfg line 1)"), std::string::npos)
      << r.out;
  // No GoldED program in its folder: said, not put there.
  EXPECT_NE(r.out.find("runs gedlnx in golded\\"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "netmail"));
  ExpectCheckRuns(dir);
  EXPECT_EQ(Tree(home / ".golded"), golded_before);
  EXPECT_EQ(Tree(home / "fido"), netmail_before);

  // Made again without the option, nothing is written through the link either.
  ASSERT_EQ(Init({"--yes", dir.string()}).status, 0);
  EXPECT_EQ(Tree(home / ".golded"), golded_before);
  EXPECT_FALSE(fs::exists(dir / "netmail"));
}

TEST(Init, AGoldedWithoutAMsgNetmailAreaIsRefusedWithItsReason) {
  testkit::TempDir tmp;
  const fs::path home = tmp.path();
  Write(home / ".golded/golded.cfg",
        "USERNAME Ivan\nAREADEF NETMAIL \"Netmail\" 0 Net Squish /fido/netmail 2:5020/1.2\n");
  Result r = Init(
      {"--yes", "--golded=" + (home / ".golded/golded.cfg").string(), (home / "point").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("golded.cfg line 2 is a Squish message base"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--netmail="), std::string::npos) << r.err;
}

TEST(Init, ASecondRunKeepsTheUsersFilesAndRefreshesTheTools) {
  testkit::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "point";
  ASSERT_EQ(Init(With(kPoint, dir.string())).status, 0);
  const std::string tool = Read(dir / "work/dos_koi.com");
  const std::string script = Read(dir / "nmail/_modem.bat");
  // The user's edits, the client's settings written by nmsetup, an old tool.
  const std::map<std::string, std::string> edited = {
      {"postrix.cfg", "GEDPATH golded\r\nLOGFILE mine.log\r\n"},
      {"work/ADDRESS.LST", "Olga <olga@example.org>\r\n"},
      {"nmail/nm.cfg", std::string(512, 'x')},
      {"nmail/msmtp.cfg", "account netmail\n"},
      {"nmail/mpop.cfg", "account netmail\n"},
      {"nmail/getmail.cfg", "[retriever]\n"},
      {"nmail/_local.bat", "#!/bin/sh\r\npon provider\r\n"},
      {"golded/golded.cfg", "USERNAME Olga\r\nADDRESS 2:5020/4441.13\r\n"}};
  for (const auto& [name, bytes] : edited) Write(dir / name, bytes);
  Write(dir / "work/dos_koi.com", "an old tool");

  Result r = Init({"--name=Somebody Else", "--address=1:2/3.4", dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& [name, bytes] : edited) EXPECT_EQ(Read(dir / name), bytes) << name;
  EXPECT_EQ(Read(dir / "work/dos_koi.com"), tool);
  EXPECT_EQ(Read(dir / "nmail/_modem.bat"), script);
  // The changed script stays; the new one is beside it.
  EXPECT_EQ(Read(dir / "nmail/_local.new").substr(0, 11), "#!/bin/sh\r\n");
  EXPECT_NE(r.out.find("Program folder brought up to date"), std::string::npos) << r.out;
  for (const char* kept : {"postrix.cfg", "work\\ADDRESS.LST", "nmail\\nm.cfg", "nmail\\msmtp.cfg",
                           "nmail\\mpop.cfg", "nmail\\getmail.cfg", "nmail\\_local.bat"}) {
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept << " not reported kept:\n" << r.out;
  }
  EXPECT_NE(r.out.find("left alone (yours):"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("refreshed: the conversion tools in work\\"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Next, the mailbox"), std::string::npos) << "the mailbox is set up";

  // A script init wrote and the user left as it was is refreshed in place, with no copy beside.
  Write(dir / "nmail/_local.bat", Read(dir / "nmail/_local.new"));
  fs::remove(dir / "nmail/_local.new");
  ASSERT_EQ(Init({dir.string()}).status, 0);
  EXPECT_FALSE(fs::exists(dir / "nmail/_local.new"));
}

TEST(Init, FoldersThatAreNotProgramFoldersAreRefusedUntouched) {
  testkit::TempDir tmp;
  const fs::path base = tmp.path();
  Write(base / "home/notes.txt", "mine");
  Write(base / "home/work/plan.txt", "mine too");
  Write(base / "file", "a file");
  struct Case {
    const char* what;
    fs::path target;
    std::string message;
  } cases[] = {
      {"a folder with other things in it", base / "home",
       "is not a POSTRIX program folder (it holds notes.txt)"},
      {"a file", base / "file", "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Tree(base);
    Result r = Init(With(kPoint, c.target.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Tree(base), before);
  }
}

// An init killed half-way, or a folder whose client script was put there first (as tests and
// the demo do): taken and made whole, what is there kept.
TEST(Init, AFolderMadeHalfWayIsTakenAndCompleted) {
  testkit::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "point";
  Write(dir / "postrix.cfg.init$", "GEDPATH gol");
  Write(dir / "nmail/_local.bat", "exit 0\n");
  Result r = Init(With(kPoint, dir.string()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "postrix.cfg.init$"));
  EXPECT_EQ(Read(dir / "postrix.cfg").substr(0, 16), "GEDPATH golded\r\n");
  EXPECT_EQ(Read(dir / "nmail/_local.bat"), "exit 0\n");
  ExpectCheckRuns(dir);
}

TEST(Init, UsageErrorsAndQuestions) {
  testkit::TempDir tmp;
  const std::string dir = tmp.path() + "/point";
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string input;
    int status;
    std::string message;  // in the error output
  } cases[] = {
      {"no folder", {"--yes"}, "", 2, "the program folder is missing"},
      {"an unknown option", {"--nmae=x", dir}, "", 2, "unknown option --nmae=x"},
      {"a wrong FidoNet address", {"--address=2:5020", dir}, "", 2, "not zone:net/node.point"},
      {"a wrong e-mail address", {"--email=ivan", dir}, "", 2, "not name@domain"},
      {"a name code page 866 cannot hold",
       {"--name=Ivan \xE2\x98\x83", dir},
       "",
       2,
       "code page 866"},
      {"--yes without a name and no GoldED", {"--yes", dir}, "", 2, "--name and --address"},
      {"questions without answers", {dir}, "", 2, "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Init(c.words, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir));
  }
  // Asked, a wrong answer is asked again.
  Result r = Init({dir}, "none\nIvan Petrov\n2:5020\n2:5020/4441.12\nivan@example.org\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("not zone:net/node.point"), std::string::npos) << r.err;
  EXPECT_NE(Read(fs::path(dir) / "golded/golded.cfg").find("ADDRESS 2:5020/4441.12\r\n"),
            std::string::npos);
  EXPECT_EQ(Init({"--help"}).status, 0);
}

TEST(Init, BlanksAndCyrillicInPaths) {
  testkit::TempDir tmp;
  const fs::path base = fs::path(tmp.path()) / "Мои документы";
  // GoldED with its netmail folder under a path of blanks and Cyrillic letters too.
  Write(base / "Голд ED/golded.cfg",
        "USERNAME Иван Петров\r\nADDRESS 2:5020/4441.12\r\nAREADEF NETMAIL \"Нетмейл\" 0 Net "
        "Opus \"../почта нет/\" 2:5020/4441.12\r\n");
  fs::create_directories(base / "почта нет");
  const fs::path dir = base / "мой пойнт";
  Result r = Init({"--yes", "--golded=" + (base / "Голд ED/golded.cfg").string(), dir.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectCheckRuns(dir);

  // Without GoldED: the name goes into GoldED's configuration in code page 866.
  const fs::path own = base / "второй пойнт";
  ASSERT_EQ(Init({"--yes", "--name=Иван Петров", "--address=2:5020/4441.12", own.string()}).status,
            0);
  EXPECT_NE(Read(own / "golded/golded.cfg")
                .find("USERNAME \x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2\r\n"),
            std::string::npos);
  ExpectCheckRuns(own);
}

// A target the user may not write to: the message says so and nothing is made. Run as a user
// without rights there (root may write anywhere).
TEST(Init, AReadOnlyTargetIsReported) {
  testkit::TempDir tmp;
  const fs::path parent = fs::path(tmp.path()) / "read-only";
  fs::create_directories(parent);
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(parent.c_str(), 0555);
  std::vector<std::string> command = {kBin + "/postrix", "init"};
  for (const std::string& w : kPoint) command.push_back(w);
  command.push_back((parent / "point").string());
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    command.insert(command.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  testkit::Ran ran = testkit::RunIn("/", command);
  if (ran.out.find("the program's files are missing") != std::string::npos)
    GTEST_SKIP() << "the build folder cannot be read by another user: " << ran.out;
  EXPECT_EQ(ran.status, 1) << ran.out;
  EXPECT_NE(
      ran.out.find("cannot make the folder " + (parent / "point").string() + ": Permission denied"),
      std::string::npos)
      << ran.out;
  EXPECT_FALSE(fs::exists(parent / "point"));
  ::chmod(parent.c_str(), 0755);
}

}  // namespace
}  // namespace postrix
