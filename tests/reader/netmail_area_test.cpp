// The netmail folder as the tool keeps it: new messages under the next free number, never
// over one that another program wrote meanwhile, and nothing left by a write that failed.
#include "reader/netmail_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/error.h"
#include "testkit/fault_plan.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

std::vector<std::string> Names(const testkit::TempDir& dir, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Host(folder))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

MsgHeader Header(const std::string& subject) {
  MsgHeader h;
  h.subject = subject;
  h.attribute = kAttrLocal;
  return h;
}

// GoldED (or an import) saving a message of the same number between the numbering and the
// write: that message stays as it is, ours takes the next number.
class TakesTheNumber : public FaultPlan {
 public:
  explicit TakesTheNumber(const testkit::TempDir& dir) : dir_(dir) {}
  int Before(std::string_view operation, std::string_view host_path) override {
    if (!done_ && operation == "write" && host_path.ends_with("/13.msg")) {
      done_ = true;
      dir_.Write("netmail/13.msg", "GoldED's own message");
    }
    return 0;
  }

 private:
  const testkit::TempDir& dir_;
  bool done_ = false;
};

TEST(AddMessage, NextFreeNumberAndNeverOverAnother) {
  testkit::TestProgram t;
  t.dir.Write("netmail/3.msg", std::string(190, '\0'));
  t.dir.Write("netmail/12.msg", std::string(190, '\0'));
  t.dir.Write("netmail/readme.msg", "x");
  TakesTheNumber other(t.dir);
  t.fs.SetFaultPlan(&other);
  EXPECT_EQ(AddMessage(t.p, "netmail\\", Header("mine"), {"text"}), 14);
  t.fs.SetFaultPlan(nullptr);
  EXPECT_EQ(t.dir.Read("netmail/13.msg"), "GoldED's own message");
  const std::string mine = t.dir.Read("netmail/14.msg");
  EXPECT_EQ(mine.size(), 190u + 6u);
  EXPECT_EQ(MsgFieldText(DecodeMsgHeader(mine).subject), "mine");
  EXPECT_TRUE(mine.ends_with("text\r\n"));
  EXPECT_EQ(Names(t.dir, "netmail"),
            (std::vector<std::string>{"12.msg", "13.msg", "14.msg", "3.msg", "readme.msg"}));
}

// A disk that fails while the message is written leaves no message and no temporary file.
TEST(AddMessage, AFailedWriteLeavesNothing) {
  for (int err : {ENOSPC, EIO, EACCES}) {
    testkit::TestProgram t;
    t.dir.MakeDir("netmail");
    testkit::FailNth fail(0, err);
    t.fs.SetFaultPlan(&fail);
    AddMessage(t.p, "netmail\\", Header("count"), {"text"});
    const int operations = fail.count();
    ASSERT_GT(operations, 0);
    std::filesystem::remove(t.dir.Host("netmail/1.msg"));
    for (int nth = 1; nth <= operations; ++nth) {
      testkit::FailNth at(nth, err);
      t.fs.SetFaultPlan(&at);
      EXPECT_THROW(AddMessage(t.p, "netmail\\", Header("s"), {"text"}), Failure) << nth;
      t.fs.SetFaultPlan(nullptr);
      EXPECT_TRUE(Names(t.dir, "netmail").empty()) << "failed: " << at.failed();
    }
  }
}

}  // namespace
}  // namespace postrix
