#include "netmail/mail_date.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/error.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

std::string Nul(std::string text) {
  return text + '\0';
}

TEST(MailDateFromHeader, HeaderLinesToDateTime) {
  struct Case {
    std::string line, date_time, note;
  } cases[] = {
      {"Date: Mon, 5 Aug 2002 12:34:56 +0300", Nul("05 Aug 02  12:34:56"), "one-digit day"},
      {"Date: Tue, 15 Oct 2002 09:05:00 +0400", Nul("15 Oct 02  09:05:00"), "zone not used"},
      {"Date: Sun, 31 Dec 2000 23:59:59 GMT", Nul("31 Dec 00  23:59:59"), "named zone"},
      {"Date: Thu, 1 Jan 2004 00:00:00", Nul("01 Jan 04  00:00:00"), "no zone at all"},
      // Fields are taken by position, so other forms give other shapes, never an error:
      {"Date: Mon, 5 Aug 2002", Nul("05 Aug 02  Date: Mo"), "no time: the line's start"},
      {"Date: Mon, 5 Aug 02 12:34:56 +0300", Nul("05 Aug  1  +0300"), "two-digit year"},
      {"Date: 5 Aug 2002 12:34:56 +0300", Nul("0ate: Au  2002 12:"), "no comma"},
      {"Date: Mon, 5 Aug 20", Nul("05 Aug   Date: Mo"), "line ends in the year"},
      {"Date: Mon, 5 Aug 2002 12:3", Nul("05 Aug 02  12:3"), "line ends in the time"},
      {"Date: Mon,  5 Aug 2002 12:34:56", Nul(" 5 Aug 02  12:34:56"), "two blanks"},
  };
  TestProgram t;
  for (const Case& c : cases) {
    EXPECT_EQ(MailDate(t.p, c.line, 1), c.date_time.substr(0, 20)) << c.note << ": " << c.line;
  }
}

TEST(MailDateFromHeader, LineWithoutBlankAfterTheDayFailsAsTheProgramFails) {
  TestProgram t;
  for (const char* line : {"Date:", "Date: Mon,", "Date: Mon, 5", "", "Date:Mon,5Aug2002"}) {
    try {
      MailDate(t.p, line, 1);
      ADD_FAILURE() << "no failure for \"" << line << "\"";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kErrIllegalFunctionCall) << line;
    }
  }
}

TEST(MailDateFromHeader, EveryCutOfALineEitherConvertsOrFails) {
  // The conversion reads by positions; no cut of a line may read outside it.
  TestProgram t;
  const std::string full = "Date: Tue, 15 Oct 2002 09:05:00 +0400 (MSD)";
  for (std::size_t n = 0; n <= full.size(); ++n) {
    for (const std::string& line : {full.substr(0, n), full.substr(n)}) {
      try {
        EXPECT_LE(MailDate(t.p, line, 1).size(), 20u) << line;
      } catch (const Failure& f) {
        EXPECT_EQ(f.code(), kErrIllegalFunctionCall) << line;
      }
    }
  }
}

TEST(MailDate, OtherModesGiveTheEmptyText) {
  TestProgram t;
  EXPECT_EQ(MailDate(t.p, "Date: Mon, 5 Aug 2002 12:34:56 +0300", 0), "");
  EXPECT_EQ(MailDate(t.p, "Date: Mon, 5 Aug 2002 12:34:56 +0300", 3), "");
}

TEST(MailDateNow, WeekdayDateTimeAndTheMachinesOffset) {
  struct Case {
    LocalTime now;
    std::string date;
  } cases[] = {
      {{2001, 1, 1, 0, 0, 0, 1, 180}, "Mon, 01 Jan 2001 00:00:00 +0300"},
      {{2000, 12, 31, 23, 59, 59, 0, 0}, "Sun, 31 Dec 2000 23:59:59 +0000"},
      {{2002, 8, 5, 12, 34, 56, 1, -300}, "Mon, 05 Aug 2002 12:34:56 -0500"},
      {{2002, 10, 15, 9, 5, 0, 2, 330}, "Tue, 15 Oct 2002 09:05:00 +0530"},
      {{2002, 10, 15, 9, 5, 0, 2, -570}, "Tue, 15 Oct 2002 09:05:00 -0930"},
      {{2000, 2, 29, 7, 8, 9, 2, 60}, "Tue, 29 Feb 2000 07:08:09 +0100"},
      {{2027, 12, 31, 18, 0, 0, 5, 180}, "Fri, 31 Dec 2027 18:00:00 +0300"},
      {{2031, 3, 4, 18, 0, 0, 2, 180}, "Tue, 04 Mar 2031 18:00:00 +0300"},  // past 2027
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.clock.Set(c.now);
    EXPECT_EQ(MailDate(t.p, "ignored", 2), c.date);
  }
}

TEST(Calendar, PackDate) {
  struct Case {
    std::string text;
    int packed;
  } cases[] = {
      {"08-05-2002", 5 + 32 * 8 + 512 * 102},  // the clock's mm-dd-yyyy
      {"05.08.2002", 5 + 32 * 8 + 512 * 102},  // dd.mm.yyyy
      {"08-05-02", 5 + 32 * 8 + 512 * 102},    // two-digit year 00-27: 2000-2027
      {"12-31-27", 31 + 32 * 12 + 512 * 127},
      {"01-01-28", 1 + 32 + 512 * 28},  // 28-99: 1928-1999
      {"01-01-99", 1 + 32 + 512 * 99},
      {"01-01-1900", 1 + 32},
      {"01-32-2002", 0},  // day 32
      {"13-01-2002", 0},  // month 13
      {"1-1", 0},         // shorter than five characters
      {"01-01-1899", 0},  // before the first packed year
  };
  for (const Case& c : cases) EXPECT_EQ(PackDate(c.text), c.packed) << c.text;
}

TEST(Calendar, WeekdayAgreesWithTheGregorianCalendar) {
  using namespace std::chrono;
  EXPECT_EQ(PackedWeekday(PackDate("08-05-2002")), 1);
  // Every day from 1902 into the years the packed date was never meant for.
  for (sys_days d = sys_days{year{1902} / 1 / 1}; d <= sys_days{year{2110} / 12 / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    const int packed = static_cast<int>(unsigned(ymd.day())) +
                       32 * static_cast<int>(unsigned(ymd.month())) +
                       512 * (static_cast<int>(ymd.year()) - 1900);
    ASSERT_EQ(PackedWeekday(packed), static_cast<int>(weekday{d}.iso_encoding()))
        << static_cast<int>(ymd.year()) << "-" << unsigned(ymd.month()) << "-"
        << unsigned(ymd.day());
  }
}

}  // namespace
}  // namespace postrix
