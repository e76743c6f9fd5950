#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/console.h"

namespace postrix {

std::string Clock::Date() const {
  LocalTime t = Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

std::string Clock::Time() const {
  LocalTime t = Now();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

bool LocalTimeAt(std::int64_t when, LocalTime& out) {
  const std::time_t at = static_cast<std::time_t>(when);
  std::tm tm{};
  if (localtime_r(&at, &tm) == nullptr) return false;
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.weekday = tm.tm_wday;
  out.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
  return true;
}

LocalTime SystemClock::Now() const {
  LocalTime t;
  LocalTimeAt(std::time(nullptr), t);
  return t;
}

bool PauseForReader(Clock& clock, Console& console) {
  if (!console.Interactive()) return false;
  return clock.WaitSecond(console);
}

bool SystemClock::WaitSecond(Console& console) {
  return console.WaitForKey(1000);
}

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the previous year, so a leap day falls at the year's
  // end.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

FakeClock::FakeClock(LocalTime start) : now_(start) {
  // Advancing by zero computes the weekday and carries out-of-range fields of the start time.
  Advance(0);
}

void FakeClock::Advance(int seconds) {
  long days = DaysFromCivil(now_.year, now_.month, now_.day);
  long secs = now_.hour * 3600L + now_.minute * 60L + now_.second + seconds;
  // Rounds down for negative seconds too: -1 gives day -1, and the next line leaves 86399, or
  // 23:59:59.
  days += secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  secs -= (secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400)) * 86400;
  CivilFromDays(days, now_.year, now_.month, now_.day);
  now_.hour = static_cast<int>(secs / 3600);
  now_.minute = static_cast<int>(secs / 60 % 60);
  now_.second = static_cast<int>(secs % 60);
  // Adding 11 (4 for Thursday plus 7) keeps the sum positive for days before 1970.
  now_.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

bool FakeClock::WaitSecond(Console& console) {
  ++waits_;
  // A wait ended by a key is counted but moves no time.
  if (console.KeyWaiting()) return true;
  Advance(1);
  return false;
}

}  // namespace postrix
