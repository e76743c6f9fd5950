// One tool call as the header words make it ("work\koi_dos work\subject.tmp work\subject.tmp
// >nul") through the host command runner, in process and started as a process, against the
// bare loop of its file work: read the file, write it under a temporary name, swap it in.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "bench/mail_bench.h"

namespace postrix::bench {
namespace {

constexpr const char* kLine = "work\\koi_dos work\\subject.tmp work\\subject.tmp >nul";

double CallSeconds(MailProgram& mp, int count) {
  WriteFile(mp.Host("work\\subject.tmp"), Koi8("Отчёт за май") + "\r\n");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) mp.runner.Run(kLine);
  return SecondsSince(start) / count;
}

double BareSeconds(const std::string& path, int count) {
  char buffer[4096];
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    const std::string temp = path + ".new";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::write(fd, buffer, static_cast<std::size_t>(n)) != n) return -1;
    ::close(fd);
    // Swapped in and the old file removed, as the tools replace a file.
    renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    ::unlink(temp.c_str());
  }
  return SecondsSince(start) / count;
}

}  // namespace
}  // namespace postrix::bench

int main() {
  using namespace postrix::bench;
  Row row;
  row.workload = "one tool call (koi_dos on a subject)";
  {
    MailProgram mp;
    row.seconds_per_item = CallSeconds(mp, 5000);
    row.limit_seconds_per_item = BareSeconds(mp.Host("work\\subject.tmp"), 5000);
  }
  row.peak_kib = PeakMemoryKiB();
  row.note = "in process";
  Print(row);
  Row started = row;
  {
    MailProgram mp(false);
    started.seconds_per_item = CallSeconds(mp, 500);
  }
  started.workload += ", as a process";
  started.note = "-";
  Print(started);
  return 0;
}
