/*
 * Converts dates between three forms: the text of an e-mail Date header, the fixed-width date of a
 * netmail message, and a day packed into one integer. MailDate picks the direction by mode: one
 * rearranges header text purely by position, the other formats the current clock time. The clock
 * path runs its own date string through PackDate and PackedWeekday to find the weekday name.
 */
#include "netmail/mail_date.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr std::array<const char*, 13> kMonths = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by PackedWeekday's result, Monday 1 to Sunday 7; slot 0 is filler.
constexpr std::array<const char*, 8> kWeekdays = {"",      "Mon, ", "Tue, ", "Wed, ",
                                                  "Thu, ", "Fri, ", "Sat, ", "Sun, "};
constexpr std::array<int, 13> kMonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::string TrimRight(std::string text) {
  // For an all-blank text npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The number at the start of a text after leading blanks; 0 when there is none.
int Value(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  int value = 0;
  // The bound stops after six digits at most, so a long digit run cannot overflow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

std::string FromHeaderLine(std::string_view line) {
  // "Mon, 5 Jan 2024 10:20:30" has c = 4; searching from c + 5 passes the blank after the day, so
  // b1 = 11 is the one before the year.
  const int c = Instr(1, line, ",");
  const int b1 = Instr(c + 5, line, " ");
  // No blank after the day and month: the field widths below would be negative.
  if (b1 == 0) Fail(kErrIllegalFunctionCall, "mail date without day and month");
  const int b2 = Instr(b1 + 4, line, " ");
  // The added zero pads a one-digit day; keeping the last six characters drops it again from "015
  // Jan".
  std::string day_month = "0" + TrimRight(Mid(line, c + 2, b1 - c - 1));
  if (day_month.size() > 6) day_month = day_month.substr(day_month.size() - 6);
  const std::string year = Mid(line, b1 + 3, 2);
  const std::string time = Mid(line, b2 + 1, 8);
  // The example gives "05 Jan 24  10:20:30" plus NUL, 20 bytes.
  return day_month + " " + year + "  " + time + '\0';
}

std::string ZoneText(int offset_minutes) {
  // Taken before the division, which would lose the sign of -30; -210 gives " -0330".
  const char sign = offset_minutes < 0 ? '-' : '+';
  const int minutes = std::abs(offset_minutes) % (100 * 60);
  char text[8];
  std::snprintf(text, sizeof text, " %c%02d%02d", sign, minutes / 60, minutes % 60);
  return text;
}

std::string ForNow(const Clock& clock) {
  // One reading of the clock, so that date, time and offset belong together.
  const LocalTime now = clock.Now();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", now.month % 100, now.day % 100,
                now.year % 10000);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour % 100, now.minute % 100,
                now.second % 100);
  const int weekday = PackedWeekday(PackDate(date));
  const int month = Value(Mid(date, 1, 2));
  return std::string(kWeekdays[weekday]) + Mid(date, 4, 2) + " " +
         (month >= 1 && month <= 12 ? kMonths[month] : "") + " " + Mid(date, 7, 4) + " " + time +
         ZoneText(now.utc_offset_minutes);
}

}  // namespace

std::string MailDate(Program& p, std::string_view text, int mode) {
  if (mode == 1) return FromHeaderLine(text);
  if (mode == 2) return ForNow(p.clock);
  return {};
}

int PackDate(std::string_view date) {
  if (date.size() < 5) return 0;
  int first = Value(Mid(date, 1, 2));
  int second = Value(Mid(date, 4, 2));
  const bool day_first = date[2] == '.';
  const int day = day_first ? first : second;
  const int month = day_first ? second : first;
  if (day >= 32 || month > 12 || day < 0 || month < 0) return 0;
  int year = Value(Mid(date, 7));
  if (date.size() > 8) {
    if (year < 1900) return 0;  // before the packed date's first year
    year -= 1900;
  } else {
    // Two-digit years span 1928 to 2027.
    year = year <= 27 ? year + 100 : year;
  }
  // Day takes bits 0-4, month 5-8, years since 1900 the rest: "03-15-2024" gives 15 + 96 + 63488 =
  // 63599.
  return day + 32 * month + 512 * year;
}

int PackedWeekday(int packed) {
  const int day = packed & 31;
  const int month = (packed >> 5) & 15;
  const int year = 1900 + (packed >> 9);
  // Days from 1 January 1901 up to and including the date.
  long count = 0;
  for (int y = 1901; y < year; ++y) count += IsLeapYear(y) ? 366 : 365;
  for (int y = year; y < 1901; ++y) count -= IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month && m <= 12; ++m) {
    count += kMonthDays[m] + (m == 2 && IsLeapYear(year) ? 1 : 0);
  }
  count += day;
  // 1 January 1901, count 1, was a Tuesday, hence the + 1; the second modulo keeps earlier dates'
  // negative counts in range.
  const int weekday = static_cast<int>(((count + 1) % 7 + 7) % 7);
  return weekday == 0 ? 7 : weekday;
}

}  // namespace postrix
