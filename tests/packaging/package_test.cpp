// The Debian package made by scripts/package from this build: its files, its dependencies,
// programs that still work once stripped, and lintian's judgement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;

const fs::path kBuild = fs::path(POSTRIX_BIN_DIR).parent_path();
const std::string kSource = POSTRIX_SOURCE_DIR;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!POSTRIX_RELEASE_BUILD) {
      skip_ = "the package is made from the release build (build/), not this one";
      return;
    }
    for (const char* tool : {"/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps"}) {
      if (::access(tool, X_OK) != 0) {
        skip_ = std::string(tool) + " is missing (Debian package dpkg-dev)";
        return;
      }
    }
    out_ = new testkit::TempDir();
    made_ = testkit::RunIn("", {kSource + "/scripts/package", kBuild.string(), out_->path()});
    std::vector<std::string> lines = Lines(made_.out);
    if (made_.status == 0 && !lines.empty()) deb_ = lines.back();
  }
  static void TearDownTestSuite() {
    delete out_;
    out_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(made_.status, 0) << made_.out;
    ASSERT_TRUE(fs::is_regular_file(deb_)) << made_.out;
  }

  static inline std::string skip_;
  static inline testkit::TempDir* out_ = nullptr;
  static inline testkit::Ran made_;
  static inline std::string deb_;
};

TEST_F(Package, HoldsTheInstallInDebiansForm) {
  testkit::Ran arch = testkit::RunIn("", {"dpkg", "--print-architecture"});
  EXPECT_EQ(fs::path(deb_).filename().string(), "postrix_2.72_" + Lines(arch.out).at(0) + ".deb");

  testkit::Ran contents = testkit::RunIn("", {"dpkg-deb", "--contents", deb_});
  ASSERT_EQ(contents.status, 0) << contents.out;
  std::set<std::string> files;
  for (const std::string& line : Lines(contents.out)) {
    if (line.empty() || line[0] == 'd') continue;  // folders
    std::string path = line.substr(line.find("./") + 2);
    if (std::size_t arrow = path.find(" -> "); arrow != std::string::npos) path.resize(arrow);
    files.insert(path);
  }
  std::set<std::string> expected = {
      "usr/bin/postrix",
      "usr/bin/nmsetup.exe",
      "usr/lib/postrix/dos_koi.com",
      "usr/lib/postrix/koi_dos.com",
      "usr/lib/postrix/win_dos.com",
      "usr/lib/postrix/ravno.com",
      "usr/lib/postrix/mime64.exe",
      "usr/lib/postrix/uue.exe",
      "usr/lib/postrix/_local.bat",
      "usr/lib/postrix/_modem.bat",
      "usr/lib/postrix/chatscr.cfg",
      "usr/lib/postrix/pppdrc.cfg",
      "usr/lib/postrix/wattmp.cfg",
      "usr/lib/systemd/user/postrix@.service",
      "usr/lib/systemd/user/postrix@.timer",
      "usr/share/doc/postrix/README.md.gz",
      "usr/share/doc/postrix/changelog.gz",
      "usr/share/doc/postrix/copyright",
      "usr/share/lintian/overrides/postrix",
      "usr/share/man/man1/postrix.1.gz",
      "usr/share/man/man1/nmsetup.1.gz",
      "usr/share/man/man1/nmsetup.exe.1.gz",
  };
#ifdef POSTRIX_HAS_MSG
  expected.insert({"usr/bin/postrix-msg", "usr/share/man/man1/postrix-msg.1.gz"});
#endif
  EXPECT_EQ(files, expected);

  testkit::Ran depends = testkit::RunIn("", {"dpkg-deb", "--field", deb_, "Depends"});
  for (const char* needed : {"libc6", "libstdc++6", "libgmime-3.0-0", "libxml2", "msmtp", "mpop"}) {
    EXPECT_NE(depends.out.find(needed), std::string::npos) << needed << " in " << depends.out;
  }
}

TEST_F(Package, ItsProgramsMakeAFolderAndRunInIt) {
  testkit::TempDir tmp;
  const fs::path root = fs::path(tmp.path()) / "root";
  ASSERT_EQ(testkit::RunIn("", {"dpkg-deb", "-x", deb_, root.string()}).status, 0);
  const fs::path dir = fs::path(tmp.path()) / "point";
  testkit::Ran init =
      testkit::RunIn("", {(root / "usr/bin/postrix").string(), "init", "--yes",
                          "--name=Ivan Petrov", "--address=2:5020/4441.12", dir.string()});
  ASSERT_EQ(init.status, 0) << init.out;
  // Stripped, a tool still carries the mark that lets POSTRIX call it in its own process.
  std::ifstream tool(dir / "work/koi_dos.com", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(tool)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("POSTRIX conversion tool"), std::string::npos);
  testkit::Ran check = testkit::RunIn(dir.string(), {(root / "usr/bin/postrix").string(), "CHECK"});
  EXPECT_EQ(check.status, 0) << check.out;
}

// dpkg installs it into a root of its own (the dependencies are the real system's business)
// and removes it again without leaving a file or folder behind.
TEST_F(Package, InstallsAndIsRemovedWithoutLeftovers) {
  testkit::TempDir tmp;
  const fs::path root = fs::path(tmp.path()) / "root";
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  std::ofstream(root / "var/lib/dpkg/status").close();
  const std::string at = "--root=" + root.string();
  testkit::Ran installed =
      testkit::RunIn("", {"dpkg", at, "--force-depends", "--force-script-chrootless", "-i", deb_});
  ASSERT_EQ(installed.status, 0) << installed.out;
  EXPECT_TRUE(fs::is_regular_file(root / "usr/bin/postrix"));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/lib/systemd/user/postrix@.timer"));
  testkit::Ran removed =
      testkit::RunIn("", {"dpkg", at, "--force-script-chrootless", "--purge", "postrix"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    if (!rel.starts_with("var")) left.push_back(rel);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(Package, LintianReportsNothingBeyondTheOverrides) {
  if (::access("/usr/bin/lintian", X_OK) != 0)
    GTEST_SKIP() << "lintian is not installed (scripts/install-packages installs it)";
  testkit::Ran report = testkit::RunIn("", {"lintian", "-I", "-E", "--pedantic", deb_});
  std::string tags;
  for (const std::string& line : Lines(report.out)) {
    // Tag lines read "X: postrix: tag [where]"; lintian's other lines are notes. The
    // spelling check reads machine code too, where a word may or may not appear by chance
    // from one build to the next: an override of such a word that this build did not need is
    // no fault (lintian calls it unused, or mismatched when another spelling hint is there).
    if (line.find("unused-override spelling-error-in-binary") != std::string::npos ||
        line.find("mismatched-override spelling-error-in-binary") != std::string::npos ||
        line.find(" unused override") != std::string::npos) {
      continue;
    }
    if (line.size() > 3 && line[1] == ':' && line[2] == ' ') tags += line + "\n";
  }
  EXPECT_EQ(tags, "");
  EXPECT_EQ(report.status, 0) << report.out;
}

}  // namespace
}  // namespace postrix
