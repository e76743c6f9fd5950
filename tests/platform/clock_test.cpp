/*
 * Checks a clock that can be set and moved by hand, the numbered list of environment entries and
 * the count of free memory. The clock tests start a FakeClock at a given LocalTime, move it with
 * Advance or WaitSecond, and read it back as month-day-year and 24-hour text, so no result depends
 * on the real time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/virtual_console.h"

namespace postrix {
namespace {

TEST(Clock, DateAndTimeInTheProgramsForms) {
  FakeClock clock(LocalTime{2002, 8, 5, 9, 4, 3, 0, 180});
  EXPECT_EQ(clock.Date(), "08-05-2002");
  EXPECT_EQ(clock.Time(), "09:04:03");
  EXPECT_EQ(clock.Now().weekday, 1) << "5 August 2002 was a Monday";
}

TEST(FakeClock, AdvancesAcrossDaysMonthsAndYears) {
  struct Case {
    LocalTime start;
    int seconds;
    const char* date;
    const char* time;
    int weekday;
  } cases[] = {
      {{2000, 12, 31, 23, 59, 59}, 1, "01-01-2001", "00:00:00", 1},
      {{2000, 2, 28, 23, 0, 0}, 3600, "02-29-2000", "00:00:00", 2},  // 2000 is a leap year
      {{2026, 3, 1, 0, 0, 0}, -1, "02-28-2026", "23:59:59", 6},
      {{2026, 12, 22, 14, 0, 0}, 99 * 60, "12-22-2026", "15:39:00", 2},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.start);
    clock.Advance(c.seconds);
    EXPECT_EQ(clock.Date(), c.date) << c.date;
    EXPECT_EQ(clock.Time(), c.time) << c.date;
    // The start times carry no weekday, so it has to be worked out from the date; Monday is 1 and
    // Saturday 6.
    EXPECT_EQ(clock.Now().weekday, c.weekday) << c.date;
  }
}

TEST(FakeClock, AKeyEndsTheOneSecondWait) {
  VirtualConsole con;
  FakeClock clock(LocalTime{2026, 1, 1, 0, 0, 0});
  EXPECT_FALSE(clock.WaitSecond(con));
  EXPECT_EQ(clock.Time(), "00:00:01");
  con.PushChar('x');
  EXPECT_TRUE(clock.WaitSecond(con));
  EXPECT_EQ(clock.Time(), "00:00:01") << "time does not move when a key ends the wait";
  EXPECT_EQ(clock.waits(), 2);
}

TEST(Environment, EntriesByNumber) {
  Environment env({"PATH=/bin", "HOME=/root"});
  EXPECT_EQ(env.Count(), 2);
  EXPECT_EQ(env.Entry(1), "PATH=/bin");
  EXPECT_EQ(env.Entry(2), "HOME=/root");
  // Entries are numbered from 1, so with two entries both 0 and 3 are out of range and give an
  // empty string instead of a failure.
  EXPECT_EQ(env.Entry(0), "");
  EXPECT_EQ(env.Entry(3), "");
  EXPECT_GT(Environment::FromProcess().Count(), 0);
}

TEST(Memory, FreeIsTheBudgetLessWhatIsUsed) {
  Memory m;
  EXPECT_EQ(m.Free(), Memory::kBudget);
  m.SetUsed(1000);
  EXPECT_EQ(m.Free(), Memory::kBudget - 1000);
  // One over the budget: an unsigned difference would wrap round to a huge number, so Free has to
  // stop at 0.
  m.SetUsed(Memory::kBudget + 1);
  EXPECT_EQ(m.Free(), 0u);
}

}  // namespace
}  // namespace postrix
