// The outgoing scan exporting 1000 netmails to an address-book entry: time per message, the
// bare loop over the same files (a message is read, its mail written; the message stays),
// the peak memory and its growth from a scan of 100 messages to a scan of 1000.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/mail_bench.h"
#include "netmail/outgoing_scan.h"

namespace postrix::bench {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes `count` Local netmails and runs one outgoing scan; answers its seconds and the
// number of mail files it left in the outbox.
double Scan(const Files& files, std::size_t count, std::size_t& exported) {
  MailProgram mp;
  const std::string netmail = mp.Host(mp.p.settings.NETMAIL);
  for (std::size_t i = 0; i < count; ++i)
    WriteFile(netmail + "/" + files[i].first, files[i].second);
  ExportList list;
  const auto start = std::chrono::steady_clock::now();
  ScanOutgoing(mp.p, list);
  const double seconds = SecondsSince(start);
  exported = 0;
  for (const auto& e : std::filesystem::directory_iterator(
           mp.Host(mp.p.settings.DOSMAIL + mp.p.settings.MailOutbox))) {
    if (e.path().extension() == ".txt") ++exported;
  }
  return seconds;
}

}  // namespace
}  // namespace postrix::bench

int main() {
  using namespace postrix::bench;
  Files files;
  for (int n = 1; n <= 1000; ++n) files.emplace_back(Number(n) + ".msg", Netmail(n, true));

  Row row;
  row.workload = "export, 1000 netmails";
  std::size_t exported = 0;
  Scan(files, 100, exported);
  const long peak_at_100 = PeakMemoryKiB();
  row.seconds_per_item = Scan(files, files.size(), exported) / files.size();
  row.peak_kib = PeakMemoryKiB();
  row.growth_kib = row.peak_kib - peak_at_100;
  if (exported != files.size()) {
    row.note = "exported " + std::to_string(exported) + " of " + std::to_string(files.size());
  }
  row.limit_seconds_per_item = BareLoopSeconds(files, false);
  Print(row);
  return 0;
}
