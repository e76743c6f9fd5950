// The outgoing scan over a netmail folder of 100000 messages of which 10 are new (Local):
// time per scan, against the bare loop that lists the folder once, reads every message's
// header and writes a mail for each of the 10; and the peak memory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/mail_bench.h"
#include "netmail/outgoing_scan.h"

namespace postrix::bench {
namespace {

constexpr int kMessages = 100000;
constexpr int kNew = 10;

bool IsNew(int n) {
  return n % (kMessages / kNew) == 0;
}

// Lists `folder` once, reads the header of every message and, for a Local one, its whole
// file, written as a mail into `outbox` through a temporary name.
int BareScan(const std::string& folder, const std::string& outbox) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  int exported = 0;
  char header[kMsgHeaderSize];
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof header)) continue;
    const unsigned attribute =
        static_cast<unsigned char>(header[186]) | static_cast<unsigned char>(header[187]) << 8;
    if ((attribute & kAttrLocal) == 0) continue;
    std::string data;
    char buffer[65536];
    fd = ::open(path.c_str(), O_RDONLY);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      data.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    const std::string temp = outbox + "/" + name + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, data.data(), data.size()) < 0) return -1;
    ::close(fd);
    std::rename(temp.c_str(), (outbox + "/" + Number(++exported) + ".txt").c_str());
  }
  return exported;
}

}  // namespace
}  // namespace postrix::bench

int main() {
  using namespace postrix::bench;
  Row row;
  row.workload = "outgoing scan, 100000 messages, 10 new";
  {
    MailProgram mp;
    const std::string netmail = mp.Host(mp.p.settings.NETMAIL);
    for (int n = 1; n <= kMessages; ++n) {
      WriteFile(netmail + "/" + Number(n) + ".msg", Netmail(n, IsNew(n)));
    }
    postrix::ExportList list;
    const auto start = std::chrono::steady_clock::now();
    postrix::ScanOutgoing(mp.p, list);
    row.seconds_per_item = SecondsSince(start);
    row.peak_kib = PeakMemoryKiB();
    if (list.size() != kNew) {
      row.note = "selected " + std::to_string(list.size()) + " of " + std::to_string(kNew);
    }
    const auto bare_start = std::chrono::steady_clock::now();
    postrix::testkit::TempDir outbox;
    const int exported = BareScan(netmail, outbox.path());
    row.limit_seconds_per_item = SecondsSince(bare_start);
    if (exported != kNew) return 2;
  }
  row.note += row.note.empty() ? "per scan" : "; per scan";
  Print(row);
  return 0;
}
