// The peak memory of the import of one big mail: a base64 attachment, one text line of the
// whole size, and a mail larger than the size limit (set aside unread). Each import runs in a
// process of its own (this program again, with the program folder as its argument), so the
// peak is that import's alone: the figure is the child's peak resident memory, and the note
// gives it as a multiple of the mail's size.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/mail_bench.h"
#include "incoming/incoming_scan.h"

namespace postrix::bench {
namespace {

constexpr std::size_t kMb = 1 << 20;

// A mail of about `size` bytes with one attachment in base64.
std::string Base64Mail(std::size_t size) {
  std::string data(size / 4 * 3, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
  return "From: Sergey Ivanov <sergey@example.org>\r\nSubject: Big attachment\r\n"
         "Date: Tue, 22 Dec 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\nThe file.\r\n--b\r\n"
         "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(data) + "--b--\r\n";
}

// A mail of about `size` bytes whose text is one line of words.
std::string OneLineMail(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "word ";
  return "From: Sergey Ivanov <sergey@example.org>\r\nSubject: One long line\r\n"
         "Date: Tue, 22 Dec 2026 10:00:00 +0300\r\n\r\n" +
         text + "\r\n";
}

// The child: one incoming scan of the program folder `folder`.
int Toss(const char* folder) {
  VirtualConsole console;
  console.SetInteractive(false);
  FileSystem fs{folder};
  InProcessPrograms tools = testkit::OwnTools();
  HostCommandRunner runner(fs, console, &tools);
  SystemClock clock;
  Environment env = Environment::FromProcess();
  Program p{console, fs, runner, clock, env};
  LoadConfiguration(p);
  TossIncoming(p);
  std::fwrite(console.teletype().data(), 1, console.teletype().size(), stderr);
  return 0;
}

// Runs the child on a fresh program folder holding the mail `make` gives; answers its peak
// memory in KiB and the mail's size. The mail is written and freed before the child starts,
// since a child's peak counts what it shared with this process.
long PeakOfImport(const char* self, const std::function<std::string()>& make, const char* limitMb,
                  std::size_t& size, std::string& outcome) {
  MailProgram mp;
  {
    const std::string mail = make();
    size = mail.size();
    WriteFile(mp.Host(mp.p.settings.DOSMAIL + mp.p.settings.MailInbox) + "/00000001.txt", mail);
  }
  malloc_trim(0);
  const pid_t child = fork();
  if (child == 0) {
    if (limitMb != nullptr) setenv("POSTRIX_MAIL_LIMIT", limitMb, 1);
    execl(self, self, "--toss", mp.dir.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const bool imported = CountFiles(mp.Host(mp.p.settings.NETMAIL)) == 1 &&
                        CountFiles(mp.Host(mp.p.settings.ARCHIVE)) == 1;
  const bool setAside = std::filesystem::exists(mp.Host(mp.p.settings.DOSMAIL) + "/failed");
  outcome = imported ? "imported" : setAside ? "set aside" : "NOT IMPORTED";
  return usage.ru_maxrss;
}

}  // namespace
}  // namespace postrix::bench

int main(int argc, char** argv) {
  using namespace postrix::bench;
  if (argc == 3 && std::string(argv[1]) == "--toss") return Toss(argv[2]);
  const struct {
    const char* what;
    std::function<std::string()> make;
    const char* limitMb;
  } cases[] = {
      {"import, a 60 MB mail with a base64 attachment", [] { return Base64Mail(60 * kMb); },
       nullptr},
      {"import, a 60 MB mail of one text line", [] { return OneLineMail(60 * kMb); }, nullptr},
      {"import, a 100 MB mail with a base64 attachment (limit 128 MB)",
       [] { return Base64Mail(100 * kMb); }, "128"},
      {"import, a 100 MB mail over the 64 MB limit", [] { return Base64Mail(100 * kMb); }, nullptr},
  };
  for (const auto& c : cases) {
    std::string outcome;
    std::size_t size = 0;
    Row row;
    row.workload = c.what;
    row.seconds_per_item = -1;
    row.peak_kib = PeakOfImport(argv[0], c.make, c.limitMb, size, outcome);
    char note[160];
    std::snprintf(note, sizeof note, "%s; peak %.2f times the mail's %.0f MB, target about 2",
                  outcome.c_str(), static_cast<double>(row.peak_kib) * 1024 / size,
                  static_cast<double>(size) / kMb);
    row.note = note;
    Print(row);
  }
  return 0;
}
