// A benchmark measures one speed or memory target and prints it as rows of the table that
// scripts/bench shows; benchmarks never fail a build or a test run.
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

// One row of the table, printed for scripts/bench as tab-separated fields after "ROW":
// the workload, POSTRIX's seconds per item, the bare loop's seconds per item (negative: none),
// the peak memory in KiB, the growth of the peak memory over the later part of the run in KiB
// (negative: not measured), how scripts/bench runs the peer on the same items ("-": no peer)
// and a note.
struct Row {
  std::string workload;
  double seconds_per_item = 0;
  double limit_seconds_per_item = -1;
  long peak_kib = 0;
  long growth_kib = -1;
  std::string peer = "-";
  std::string note;
};

inline void Print(const Row& r) {
  std::printf("ROW\t%s\t%.9f\t%.9f\t%ld\t%ld\t%s\t%s\n", r.workload.c_str(), r.seconds_per_item,
              r.limit_seconds_per_item, r.peak_kib, r.growth_kib, r.peer.c_str(), r.note.c_str());
  std::fflush(stdout);
}

// A row for a target of one figure: the note says the figure, the target and whether it holds.
inline int Report(const std::string& name, double measured, double limit, const char* unit) {
  const bool ok = measured <= limit;
  char note[200];
  std::snprintf(note, sizeof note, "%.3f %s, target at most %.3f %s: %s", measured, unit, limit,
                unit, ok ? "ok" : "OVER");
  Row row;
  row.workload = name;
  row.seconds_per_item = -1;
  row.peak_kib = PeakMemoryKiB();
  row.note = note;
  Print(row);
  return 0;
}

}  // namespace postrix::bench
