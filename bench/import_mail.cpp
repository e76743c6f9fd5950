// The incoming scan on 1000 received mails (the kind is set by the build: small koi8-r mails or
// utf-8 multipart mails with an attachment): time per mail with our tools in process and with
// every tool started as a process, the bare loop over the same files, the peak memory and its
// growth from mail 100 to mail 1000. With POSTRIX_BENCH_PEER_DIR set, the same mails are left
// there for scripts/bench to give to the peer. The mails are put on the disk (sync) before each
// timed scan, so that the scan's one flush per batch writes out the scan's own results, not
// the benchmark's setup (in a real run it also writes out whatever the e-mail client has
// written and the system not yet).
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/mail_bench.h"
#include "incoming/incoming_scan.h"

namespace postrix::bench {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Mails number `first` to `first + count - 1`.
Files Mails(int count, int first = 1) {
  Files files;
  char name[32];
  for (int n = first; n < first + count; ++n) {
    std::snprintf(name, sizeof name, "%08d.txt", n);
    files.emplace_back(name, POSTRIX_BENCH_UTF8 ? Utf8MultipartMail(n) : Koi8Mail(n));
  }
  return files;
}

// Puts files [first, last) into the inbox and runs one incoming scan; answers its seconds.
double Toss(MailProgram& mp, const Files& files, std::size_t first, std::size_t last) {
  const std::string inbox = mp.Host(mp.p.settings.DOSMAIL + mp.p.settings.MailInbox);
  for (std::size_t i = first; i < last; ++i)
    WriteFile(inbox + "/" + files[i].first, files[i].second);
  // The mails are on the disk before the clock starts, as the e-mail client's are by the time
  // the scan runs, so the scan's flush writes out its own results only.
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  TossIncoming(mp.p);
  return SecondsSince(start);
}

std::string Imported(MailProgram& mp, std::size_t expected) {
  const std::size_t n = CountFiles(mp.Host(mp.p.settings.NETMAIL));
  return n == expected ? "" : "imported " + std::to_string(n) + " of " + std::to_string(expected);
}

}  // namespace
}  // namespace postrix::bench

int main() {
  using namespace postrix::bench;
  const std::string kind = POSTRIX_BENCH_UTF8 ? "utf-8 multipart" : "small koi8-r";
  const Files files = Mails(1000);

  Row row;
  row.workload = "import, 1000 " + kind + " mails";
  {
    MailProgram mp;
    double seconds = Toss(mp, files, 0, 100);
    const long peak_at_100 = PeakMemoryKiB();
    seconds += Toss(mp, files, 100, files.size());
    row.seconds_per_item = seconds / files.size();
    row.peak_kib = PeakMemoryKiB();
    row.growth_kib = row.peak_kib - peak_at_100;
    row.note = Imported(mp, files.size());
  }
  row.limit_seconds_per_item = BareLoopSeconds(files);
  if (const char* peer = std::getenv("POSTRIX_BENCH_PEER_DIR")) {
    const std::string dir =
        std::string(peer) + (POSTRIX_BENCH_UTF8 ? "/import-utf8" : "/import-koi8");
    for (const auto& [name, bytes] : files) WriteFile(dir + "/" + name, bytes);
    row.peer = "ifmail:" + dir;
  }
  Print(row);
  // POSTRIX_BENCH_FIRST_ONLY set: the first workload alone, for a profiler.
  if (std::getenv("POSTRIX_BENCH_FIRST_ONLY") != nullptr) return 0;

  // The same with every tool started as a process, on fewer mails (each takes a dozen starts).
  Row processes;
  processes.workload = row.workload + ", tools as processes";
  {
    MailProgram mp(false);
    const std::size_t count = 200;
    processes.seconds_per_item = Toss(mp, files, 0, count) / count;
    processes.peak_kib = PeakMemoryKiB();
    processes.note = "200 mails";
    if (const std::string imported = Imported(mp, count); !imported.empty()) {
      processes.note += "; " + imported;
    }
  }
  Print(processes);

  // Linear in the number of mails, memory flat: 10000 mails in scans of 1000 into one program
  // folder (its netmail and archive folders fill up to 10000 files), the last scan's time per
  // mail against the first's, and the peak memory's growth from mail 1000 to mail 10000.
  if (!POSTRIX_BENCH_UTF8) {
    Row many;
    many.workload = "import, mails 9001-10000 of 10000 small koi8-r mails";
    MailProgram mp;
    double first_seconds = 0;  // per mail
    long peak_at_1000 = 0;
    std::size_t heap_at_1000 = 0, heap_at_10000 = 0;  // bytes in use once a scan is over
    for (int batch = 0; batch < 10; ++batch) {
      double seconds = 0;
      {
        const Files mails = Mails(1000, batch * 1000 + 1);
        seconds = Toss(mp, mails, 0, mails.size()) / mails.size();
      }
      if (batch == 0) {
        first_seconds = seconds;
        peak_at_1000 = PeakMemoryKiB();
        heap_at_1000 = mallinfo2().uordblks;
      }
      heap_at_10000 = mallinfo2().uordblks;
      many.seconds_per_item = seconds;
    }
    many.peak_kib = PeakMemoryKiB();
    many.growth_kib = many.peak_kib - peak_at_1000;
    char note[200];
    std::snprintf(note, sizeof note,
                  "mails 1-1000 of the same run: %.2f ms per mail; heap in use after mail 1000: "
                  "%zu KiB, after mail 10000: %zu KiB",
                  first_seconds * 1000, heap_at_1000 / 1024, heap_at_10000 / 1024);
    many.note = note;
    if (const std::string imported = Imported(mp, 10000); !imported.empty()) {
      many.note += "; " + imported;
    }
    Print(many);
  }
  return 0;
}
