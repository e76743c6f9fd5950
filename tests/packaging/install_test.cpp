// `cmake --install` into a scratch DESTDIR: exactly the intended files, man pages that man
// shows without warnings, units that name the installed program, and an installed postrix
// that makes a program folder with `init` and runs an exchange in it.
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

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> Files(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory() || e.is_symlink()) files.insert(e.path().lexically_relative(root));
  }
  return files;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::Ran ran =
        testkit::RunIn("", {"cmake", "--install", kBuild.string(), "--prefix", "/usr"},
                       {"DESTDIR=" + root_.string()});
    ASSERT_EQ(ran.status, 0) << ran.out;
  }
  testkit::TempDir tmp_;
  const fs::path root_ = fs::path(tmp_.path()) / "root";
};

TEST_F(Install, ExactlyTheIntendedFilesUnderThePrefix) {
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
      "usr/share/doc/postrix/README.md",
      "usr/share/man/man1/postrix.1",
      "usr/share/man/man1/nmsetup.1",
      "usr/share/man/man1/nmsetup.exe.1",
  };
#ifdef POSTRIX_HAS_MSG
  expected.insert({"usr/bin/postrix-msg", "usr/share/man/man1/postrix-msg.1"});
#endif
  EXPECT_EQ(Files(root_), expected);
  for (const char* program : {"usr/bin/postrix", "usr/bin/nmsetup.exe", "usr/lib/postrix/uue.exe",
                              "usr/lib/postrix/_local.bat"}) {
    EXPECT_EQ(::access((root_ / program).c_str(), X_OK), 0) << program;
  }
  EXPECT_EQ(fs::read_symlink(root_ / "usr/share/man/man1/nmsetup.exe.1"), "nmsetup.1");
  // The units and pages name the installed program, not the build's prefix.
  EXPECT_NE(Read(root_ / "usr/lib/systemd/user/postrix@.service")
                .find("\nWorkingDirectory=%h/%I\nExecStart=\"/usr/bin/postrix\" AUTO\n"),
            std::string::npos);
  EXPECT_NE(Read(root_ / "usr/lib/systemd/user/postrix@.timer").find("\nOnCalendar=*:0/15\n"),
            std::string::npos);
  EXPECT_EQ(Read(root_ / "usr/share/man/man1/postrix.1").find("@PREFIX@"), std::string::npos);
}

TEST_F(Install, ManPagesShowWithoutWarnings) {
  if (::access("/usr/bin/man", X_OK) != 0 || ::access("/usr/bin/lexgrog", X_OK) != 0)
    GTEST_SKIP() << "man-db is not installed";
  for (const auto& e : fs::directory_iterator(root_ / "usr/share/man/man1")) {
    SCOPED_TRACE(e.path().filename().string());
    // Warnings only: the page itself goes to /dev/null.
    testkit::Ran warnings = testkit::RunIn(
        "", {"/bin/sh", "-c", "man --warnings -l \"$0\" >/dev/null", e.path().string()},
        {"MANWIDTH=80", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.out, "");
    testkit::Ran page = testkit::RunIn("", {"man", "-l", e.path().string()}, {"MANWIDTH=80"});
    EXPECT_NE(page.out.find("NAME"), std::string::npos) << page.out;
    testkit::Ran whatis = testkit::RunIn("", {"lexgrog", e.path().string()});
    EXPECT_EQ(whatis.status, 0) << whatis.out;
    EXPECT_NE(whatis.out.find(" - "), std::string::npos) << whatis.out;
  }
}

TEST_F(Install, TheInstalledProgramMakesAFolderAndRunsInIt) {
  const fs::path postrix = root_ / "usr/bin/postrix";
  const fs::path dir = fs::path(tmp_.path()) / "home/point";
  testkit::Ran init = testkit::RunIn(
      "", {postrix.string(), "init", "--yes", "--name=Ivan Petrov", "--address=2:5020/4441.12",
           "--email=ivan.petrov@example.org", dir.string()});
  ASSERT_EQ(init.status, 0) << init.out;
  // The tools came from the installed lib/postrix, not from the build.
  EXPECT_EQ(Read(dir / "work/uue.exe"), Read(root_ / "usr/lib/postrix/uue.exe"));
  EXPECT_EQ(Read(dir / "nmail/nmsetup.exe"), Read(root_ / "usr/bin/nmsetup.exe"));
  testkit::Ran check = testkit::RunIn(dir.string(), {postrix.string(), "CHECK", "VERBOSE"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("Incoming"), std::string::npos) << check.out;
}

// Installed into a prefix of its own (no DESTDIR), the units name that prefix's postrix and are
// units systemd accepts.
TEST(InstallPrefix, TheUnitsRunTheInstalledProgram) {
  testkit::TempDir tmp;
  const fs::path prefix = fs::path(tmp.path()) / "opt postrix";
  testkit::Ran ran =
      testkit::RunIn("", {"cmake", "--install", kBuild.string(), "--prefix", prefix.string()});
  ASSERT_EQ(ran.status, 0) << ran.out;
  const std::string service = Read(prefix / "lib/systemd/user/postrix@.service");
  EXPECT_NE(service.find("\nExecStart=\"" + prefix.string() + "/bin/postrix\" AUTO\n"),
            std::string::npos)
      << service;
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd is not installed";
  // An instance of each, as a user enables them; systemd-analyze reads them as the user manager.
  const fs::path units = fs::path(tmp.path()) / "units";
  fs::create_directories(units);
  fs::create_directories(fs::path(tmp.path()) / "run");
  fs::copy_file(prefix / "lib/systemd/user/postrix@.service", units / "postrix@point.service");
  fs::copy_file(prefix / "lib/systemd/user/postrix@.timer", units / "postrix@point.timer");
  testkit::Ran verify =
      testkit::RunIn(units.string(),
                     {"systemd-analyze", "verify", "--user", "--man=no", "./postrix@point.service",
                      "./postrix@point.timer"},
                     {"HOME=" + tmp.path(), "XDG_RUNTIME_DIR=" + tmp.path() + "/run"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_EQ(verify.out, "");
}

}  // namespace
}  // namespace postrix
