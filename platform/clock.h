// Wall clock and the one-second wait.
#pragma once

#include <cstdint>
#include <string>

namespace postrix {

class Console;

// A broken-down local time with its offset from UTC.
struct LocalTime {
  int year = 1980, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;             // 0 = Sunday
  int utc_offset_minutes = 0;  // local time minus UTC, e.g. +180 for UTC+3
};

// The machine's local time at `when` (seconds since 1970); false when it cannot be had.
bool LocalTimeAt(std::int64_t when, LocalTime& out);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() const = 0;
  // Waits one second, ended early by a key press; true when a key ended it.
  virtual bool WaitSecond(Console& console) = 0;

  // "mm-dd-yyyy" and "hh:mm:ss" of Now().
  std::string Date() const;
  std::string Time() const;
};

// A one-second pause for the user to read the screen, ended early by a key; none at all
// without a terminal, where nobody reads the screen and no key can end it (an unattended run
// then costs no idle seconds). True when a key ended it. Waits for something else than a
// reader (the network between retries) use WaitSecond.
bool PauseForReader(Clock& clock, Console& console);

// The machine's clock in its local time zone.
class SystemClock : public Clock {
 public:
  LocalTime Now() const override;
  bool WaitSecond(Console& console) override;
};

// A clock for tests: time stands still until WaitSecond (or Advance) moves it; a wait can be
// ended by a key that the virtual console has waiting.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start = {});
  LocalTime Now() const override { return now_; }
  bool WaitSecond(Console& console) override;
  void Advance(int seconds);
  void Set(LocalTime t) { now_ = t; }
  int waits() const { return waits_; }

 private:
  LocalTime now_;
  int waits_ = 0;
};

}  // namespace postrix
