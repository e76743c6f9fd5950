// Injected disk failures: each kind of operation fails the way the disk would have failed it.
#include "testkit/fault_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/files.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

using testkit::FailNth;
using testkit::TempDir;

// Runs the work and answers the number of the Failure it throws, or 0 when it throws none. Other
// exceptions pass through and fail the test.
int ErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const Failure& f) {
    return f.code();
  }
  return 0;
}

TEST(FaultPlan, EachOperationFailsWithTheProgramsNumberForTheErrno) {
  struct Case {
    const char* what;
    std::function<void(FileSystem&)> work;
  };
  const Case cases[] = {
      {"read", [](FileSystem& fs) { fs.ReadAll("a.txt"); }},
      {"open text", [](FileSystem& fs) { fs.OpenText("a.txt"); }},
      {"write", [](FileSystem& fs) { fs.WriteAll("b.txt", "x"); }},
      {"rename", [](FileSystem& fs) { fs.Rename("a.txt", "c.txt"); }},
      {"delete", [](FileSystem& fs) { fs.Delete("a.txt"); }},
      {"create", [](FileSystem& fs) { fs.CreateText("d.txt"); }},
      {"append", [](FileSystem& fs) { fs.AppendText("a.txt"); }},
      {"binary", [](FileSystem& fs) { fs.OpenBinary("a.txt"); }},
      {"replace", [](FileSystem& fs) { fs.WriteReplacing("a.txt", "new"); }},
  };
  for (const Case& c : cases) {
    for (int err : {ENOSPC, EIO, EACCES}) {
      // A fresh folder for each pair of operation and errno, so that no result of an earlier round
      // can hide a change or a leftover.
      TempDir dir;
      dir.Write("a.txt", "old");
      FileSystem fs(dir.path());
      FailNth plan(1, err);
      fs.SetFaultPlan(&plan);
      EXPECT_EQ(ErrorOf([&] { c.work(fs); }), ErrorFromErrno(err)) << c.what << " " << err;
      EXPECT_EQ(dir.Read("a.txt"), "old") << c.what << ": the file changed";
      // Neither the target of the rename nor a file with the extension $$$ may be left behind.
      EXPECT_FALSE(dir.Exists("c.txt") || dir.Exists("a.$$$")) << c.what;
      EXPECT_FALSE(plan.failed().empty()) << c.what;
    }
  }
}

TEST(FaultPlan, AFailedWriteOfATextFileLeavesPartOfItAndSaysSo) {
  TempDir dir;
  FileSystem fs(dir.path());
  FailNth plan(2, ENOSPC);  // 1: create, 2: the write at Close
  fs.SetFaultPlan(&plan);
  TextWriter w = fs.CreateText("mail.txt");
  w.WriteLine("0123456789");
  // The text is still held back after WriteLine, so the failure shows only when Close writes it.
  EXPECT_EQ(ErrorOf([&] { w.Close(); }), kErrDiskFull);
  // The line is 12 bytes with its CR and LF, and the first 6 of them reached the disk.
  EXPECT_EQ(dir.Read("mail.txt"), "012345");
}

TEST(FaultPlan, OperationsAreCountedInOrderAndOnlyTheNthFails) {
  TempDir dir;
  FileSystem fs(dir.path());
  FailNth plan(3, EIO);
  fs.SetFaultPlan(&plan);
  fs.WriteAll("a.txt", "1");
  fs.WriteAll("b.txt", "2");
  EXPECT_EQ(ErrorOf([&] { fs.WriteAll("c.txt", "3"); }), kErrDeviceIo);
  // The plan fails a single operation and not all that follow, so this fourth write succeeds. The
  // failed one was counted too, which makes the count 4.
  fs.WriteAll("d.txt", "4");
  EXPECT_EQ(plan.count(), 4);
  EXPECT_FALSE(dir.Exists("c.txt"));
  EXPECT_NE(plan.failed().find("c.txt"), std::string::npos);
}

}  // namespace
}  // namespace postrix
