// What every tool does with wrong arguments and a missing input, and the install script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tool_test_support.h"

namespace postrix::tools {
namespace {

using testing::Names;
using testing::TempDir;

TEST(ToolCommands, WrongArgumentsGiveUsageOnStderrAndAFailingStatus) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"dos_koi", {}},
      {"dos_koi", {"a", "b", "c"}},
      {"koi_dos", {}},
      {"win_dos", {"a", "b", "c"}},
      {"ravno", {}},
      {"ravno", {"a", "b", "c"}},
      {"mime64", {}},
      {"mime64", {"-e"}},
      {"mime64", {"-x", "a"}},
      {"mime64", {"-e", "a", "b", "c"}},
      {"uue", {}},
      {"uue", {"x", "/q"}},
      {"uue", {"e", "a"}},
      {"uue", {"x", "/q", "a", "b"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string err = dir.Host("err");
    std::string what = std::string(c.tool) + " with " + std::to_string(c.args.size()) + " words";
    EXPECT_EQ(testing::RunTool(dir.path(), c.tool, c.args, err), 2) << what;
    EXPECT_NE(testing::ReadBytes(err).find("usage: "), std::string::npos) << what;
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"err"})) << what;
  }
}

TEST(ToolCommands, AMissingInputLeavesNothingBehind) {
  const std::vector<std::vector<std::string>> commands = {
      {"dos_koi", "gone.tmp", "gone.tmp"}, {"koi_dos", "gone.tmp"},
      {"win_dos", "gone.tmp", "out.tmp"},  {"ravno", "gone.tmp", "gone.tmp"},
      {"mime64", "gone.tmp", "out.tmp"},   {"mime64", "-e", "gone.tmp"},
      {"uue", "x", "/q", "gone.tmp"},
  };
  for (const auto& command : commands) {
    TempDir dir;
    std::vector<std::string> args(command.begin() + 1, command.end());
    EXPECT_EQ(testing::RunTool(dir.path(), command[0], args), 1) << command[0];
    EXPECT_TRUE(Names(dir.path()).empty()) << command[0];
  }
}

TEST(ToolCommands, AFolderAsInputIsAFailureNotACrash) {
  TempDir dir;
  std::filesystem::create_directory(dir.Host("folder"));
  for (const char* tool : {"dos_koi", "ravno", "mime64"}) {
    EXPECT_EQ(testing::RunTool(dir.path(), tool, {"folder"}), 1) << tool;
  }
  EXPECT_EQ(testing::RunTool(dir.path(), "uue", {"x", "folder"}), 1);
}

TEST(InstallTools, CopiesTheToolsIntoTheWorkFolderUnderTheirDosNames) {
  TempDir dir;
  std::string script = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools";
  ASSERT_EQ(testing::Run(dir.path(), script, {POSTRIX_BIN_DIR, dir.Host("demo")}), 0);
  const std::vector<std::string> expected = {"dos_koi.com", "koi_dos.com", "mime64.exe",
                                             "ravno.com",   "uue.exe",     "win_dos.com"};
  ASSERT_EQ(Names(dir.Host("demo/work")), expected);
  for (const std::string& name : expected) {
    struct stat st {};
    ASSERT_EQ(lstat(dir.Host("demo/work/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << name << " is a copy";
  }
  // Again over the installed copies, and a wrong call.
  EXPECT_EQ(testing::Run(dir.path(), script, {POSTRIX_BIN_DIR, dir.Host("demo")}), 0);
  EXPECT_EQ(Names(dir.Host("demo/work")), expected);
  EXPECT_NE(testing::Run(dir.path(), script, {POSTRIX_BIN_DIR}), 0);
  EXPECT_NE(testing::Run(dir.path(), script, {dir.Host("nothing"), dir.Host("demo2")}), 0);
}

}  // namespace
}  // namespace postrix::tools
