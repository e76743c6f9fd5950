// A benchmark measures one speed or memory target and says whether it holds.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace postrix::bench {

// Peak resident memory of this process so far, in KiB.
inline long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints "name: measured unit (target: at most limit unit) ok|OVER" and answers the exit code.
inline int Report(const std::string& name, double measured, double limit, const char* unit) {
  const bool ok = measured <= limit;
  std::printf("%s: %.3f %s (target: at most %.3f %s) %s\n", name.c_str(), measured, unit, limit,
              unit, ok ? "ok" : "OVER");
  return ok ? 0 : 1;
}

}  // namespace postrix::bench
