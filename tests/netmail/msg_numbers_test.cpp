/*
 * Checks how numbers are read from file names and how new ones are handed out. Each folder test
 * writes small files into a new TestProgram folder and passes a DOS-style mask such as
 * netmail\*.msg. The expected results depend on the names alone, so the files hold one dummy byte.
 */
#include "netmail/msg_numbers.h"

#include <gtest/gtest.h>

#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

TEST(FileNumber, ValueOfTheLeadingDecimalNumber) {
  struct Case {
    std::string name;
    long long value;
  } cases[] = {
      {"57.MSG", 57},
      {"00000012.TXT", 12},
      {"README.MSG", 0},
      {"", 0},
      {"12A.MSG", 12},
      {"0.msg", 0},
      {"32768.MSG", 32768},
      {"99999999999999999999999.MSG", 9223372036854775807LL},  // saturates, no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(FileNumber(c.name), c.value) << c.name;
}

TEST(ListFilesByNumber, SortsByNumberNotByText) {
  TestProgram t;
  for (const char* name : {"12.msg", "3.msg", "readme.msg", "100.msg", "9.msg", "note.txt"}) {
    t.dir.Write(std::string("netmail/") + name, "x");
  }
  std::vector<std::string> list;
  // Six files give 5, since note.txt does not match the mask. The names come back in upper case,
  // and readme.msg counts as 0 and so sorts first.
  ASSERT_EQ(ListFilesByNumber(t.p, "netmail\\*.msg", list), 5);
  EXPECT_EQ(list, (std::vector<std::string>{"README.MSG", "3.MSG", "9.MSG", "12.MSG", "100.MSG"}));
}

TEST(ListFilesByNumber, NoMatchAnswersZeroAndLeavesTheListAlone) {
  TestProgram t;
  t.dir.MakeDir("out");
  std::vector<std::string> list{"OLD.TXT"};
  EXPECT_EQ(ListFilesByNumber(t.p, "out\\*.txt", list), 0);
  EXPECT_EQ(list, std::vector<std::string>{"OLD.TXT"});
  // A missing folder is no error and answers 0, just as an empty one does.
  EXPECT_EQ(ListFilesByNumber(t.p, "missing\\*.txt", list), 0);
}

TEST(NextNumberAfter, BatchNumbersFollowTheHighestName) {
  TestProgram t;
  for (const char* name : {"3.msg", "12.msg", "readme.msg"}) {
    t.dir.Write(std::string("netmail/") + name, "x");
  }
  NextNumberAfter next(t.p, "netmail\\*.msg");
  EXPECT_EQ(next.base(), 12);
  // The base is taken once: files written during the batch do not move it.
  t.dir.Write("netmail/13.msg", "x");
  // The argument is the place in the batch, counted from 1 and added to the base: 12 + 1 = 13.
  EXPECT_EQ(next(1), 13);
  EXPECT_EQ(next(2), 14);
  EXPECT_EQ(next(3), 15);
}

TEST(NextNumberAfter, EmptyFolderStartsAtOne) {
  TestProgram t;
  t.dir.MakeDir("sent");
  t.dir.Write("sent/readme.msg", "x");  // a name without a number counts as 0
  NextNumberAfter next(t.p, "sent\\*.msg");
  EXPECT_EQ(next(1), 1);
  NextNumberAfter outbox(t.p, "nmail\\out\\*.txt");  // a missing folder as well
  EXPECT_EQ(outbox.base(), 0);
}

}  // namespace
}  // namespace postrix
