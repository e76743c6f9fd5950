// Replacing a file in one step, and file sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

using testkit::TempDir;

int FailureCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.code();
  }
  return 0;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteReplacing, ReplacesInPlaceKeepingModeAndNameAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.Write("NMail/_Modem.BAT", "old");
  ::chmod(dir.Host("NMail/_Modem.BAT").c_str(), 0751);
  FileSystem fs(dir.path());
  fs.WriteReplacing("nmail\\_modem.bat", "new\r\n");
  EXPECT_EQ(dir.Read("NMail/_Modem.BAT"), "new\r\n");
  struct stat st;
  ASSERT_EQ(::stat(dir.Host("NMail/_Modem.BAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(Names(dir.Host("NMail")), std::vector<std::string>{"_Modem.BAT"});

  fs.WriteReplacing("nmail\\new.cfg", "made");  // a new file is created
  EXPECT_EQ(dir.Read("NMail/new.cfg"), "made");
  fs.WriteReplacing("work.lst", "x", "work.tmp");  // a temporary name of the caller's choice
  EXPECT_EQ(dir.Read("work.lst"), "x");
  EXPECT_FALSE(dir.Exists("work.tmp"));
}

TEST(WriteReplacing, FollowsALinkToTheFileItNames) {
  TempDir dir;
  dir.Write("real/golded.cfg", "old");
  std::filesystem::create_symlink(dir.Host("real/golded.cfg"), dir.Host("golded.cfg"));
  FileSystem fs(dir.path());
  fs.WriteReplacing("golded.cfg", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Host("golded.cfg")));
  EXPECT_EQ(dir.Read("real/golded.cfg"), "new");
}

// A temporary name of the caller's choice beside a file reached through a link (the link
// itself, or a folder that is one) goes beside the file the link names, where the rename can
// replace it.
TEST(WriteReplacing, TheCallersTemporaryNameFollowsALinkToo) {
  TempDir dir;
  dir.Write("realwork/address.lst", "old");
  dir.Write("elsewhere/golded.cfg", "old");
  dir.MakeDir("work2");
  std::filesystem::create_directory_symlink(dir.Host("realwork"), dir.Host("work"));
  std::filesystem::create_symlink(dir.Host("elsewhere/golded.cfg"), dir.Host("work2/golded.cfg"));
  FileSystem fs(dir.path());
  struct Case {
    const char *dos, *temp, *real;
  } cases[] = {
      {"work\\address.lst", "work\\address.tmp", "realwork/address.lst"},
      {"work2\\golded.cfg", "work2\\golded.tmp", "elsewhere/golded.cfg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureCode([&] { fs.WriteReplacing(c.dos, "new", c.temp); }), 0) << c.dos;
    EXPECT_EQ(dir.Read(c.real), "new") << c.dos;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Host("work2/golded.cfg")));
  EXPECT_EQ(Names(dir.Host("realwork")), std::vector<std::string>{"address.lst"});
  EXPECT_EQ(Names(dir.Host("elsewhere")), std::vector<std::string>{"golded.cfg"});
  EXPECT_EQ(Names(dir.Host("work2")), std::vector<std::string>{"golded.cfg"});
}

TEST(WriteReplacing, FailureLeavesTheOldFileWhole) {
  TempDir dir;
  dir.Write("postrix.cfg", "old");
  dir.MakeDir("postrix.$$$");  // the temporary name cannot be written
  FileSystem fs(dir.path());
  EXPECT_EQ(FailureCode([&] { fs.WriteReplacing("postrix.cfg", "new"); }), kErrPathAccess);
  EXPECT_EQ(dir.Read("postrix.cfg"), "old");
  EXPECT_EQ(FailureCode([&] { fs.WriteReplacing("nodir\\x.cfg", "new"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.WriteReplacing("a.cfg", "new", "sub\\a.tmp"); }), kErrPathAccess)
      << "a temporary file in another folder could not be renamed in one step";
}

TEST(FileSize, AnswersBytesOrTheErrorOfOpening) {
  TempDir dir;
  dir.Write("Work/Big.TXT", std::string(1000, 'x'));
  FileSystem fs(dir.path());
  EXPECT_EQ(fs.Size("work\\big.txt"), 1000u);
  EXPECT_EQ(FailureCode([&] { fs.Size("work\\none.txt"); }), kErrFileNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Size("none\\none.txt"); }), kErrPathNotFound);
  EXPECT_EQ(FailureCode([&] { fs.Size("work"); }), kErrPathAccess);
}

}  // namespace
}  // namespace postrix
