// The incoming scan over many mails: 1000 small koi8-r mails and 1000 utf-8 multipart mails
// (a base64 text part and an attachment), each set imported by one TossIncoming with our own
// tools called in-process, as the gateway does. Prints the time per mail of each set. Target:
// at most 50 ms per mail (each message is flushed to the disk before it is renamed into place,
// so the figure depends on the disk).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench.h"
#include "incoming/incoming_scan.h"
#include "platform/virtual_console.h"
#include "testkit/own_tools.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"

namespace {

using namespace postrix;

std::string Koi8Mail(int i) {
  // "Иван Петров", "Встреча в субботу" and a body line, in koi8-r.
  std::string body;
  for (int k = 0; k < 8; ++k)
    body += "\xF3\xCF\xC2\xC9\xD2\xC1\xC5\xCD\xD3\xD1 \xD5 \xF3\xC5\xD2\xC7\xC5\xD1 " +
            std::to_string(k) + "\r\n";
  return "From: =?koi8-r?b?6dfBziDwxdTSz9c=?= <ivan@example.ru>\r\n"
         "To: Andrey Kuznetsov <andrey@example.org>\r\n"
         "Subject: =?koi8-r?b?99PU0sXewSDXINPVwsLP1NU=?=\r\n"
         "Date: Fri, 02 Mar 2001 09:07:13 +0300\r\n"
         "Message-ID: <" +
         std::to_string(i) +
         "@koi8.example.ru>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=koi8-r\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n" +
         body;
}

std::string Utf8MultipartMail(int i) {
  return "From: =?utf-8?B?0J3QsNGC0LDQu9GM0Y8g0JLQsNGB0LjQu9GM0LXQstCw?= <natasha@example.com>\r\n"
         "To: Ivan Petrov <ivan@example.ru>\r\n"
         "Subject: =?utf-8?B?0JTQvtC60YPQvNC10L3RgtGL?=\r\n"
         "Date: Wed, 14 Mar 2001 12:09:00 +0000\r\n"
         "Message-ID: <" +
         std::to_string(i) +
         "@utf8.example.com>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"==b==\"\r\n"
         "\r\n"
         "--==b==\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "0J/RgNC40LLQtdGCLCDQmNCy0LDQvSEg0JLQvtGCINC+0LHQvdC+0LLQu9GR0L3QvdGL0Lkg0YHQv9C4\r\n"
         "0YHQvtC6Lg==\r\n"
         "--==b==\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
         "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx\r\n"
         "--==b==--\r\n";
}

// Imports `count` mails made by `make` in a fresh program folder; answers seconds per mail,
// or a negative value when not every mail became a message.
double TimePerMail(std::string (*make)(int), int count) {
  testkit::TempDir dir;
  const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                              POSTRIX_BIN_DIR + " " + dir.path() + " >/dev/null";
  if (std::system(install.c_str()) != 0) return -1;
  for (const char* d : {"nmail/in", "netmail", "archive", "files"}) dir.MakeDir(d);
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "nmail/in/%08d.txt", i);
    dir.Write(name, make(i));
  }
  VirtualConsole console;
  FileSystem fs(dir.path());
  const InProcessPrograms tools = testkit::OwnTools();
  HostCommandRunner runner(fs, console, &tools);
  FakeClock clock;
  Environment env({});
  Program p(console, fs, runner, clock, env);
  Settings& s = p.settings;
  s.DOSMAIL = "nmail\\";
  s.MailInbox = "in\\";
  s.ARCHIVE = "archive\\";
  s.NETMAIL = "netmail\\";
  s.FILES = "files\\";
  s.LOGFILE = "postrix.log";
  s.USERNAME = "Ivan Petrov";
  s.ADDRESS = "2:5020/12.7";
  const auto start = std::chrono::steady_clock::now();
  TossIncoming(p);
  const double seconds = bench::SecondsSince(start);
  if (static_cast<int>(fs.List("netmail\\*.msg").size()) != count) return -1;
  return seconds / count;
}

}  // namespace

int main() {
  constexpr int kMails = 1000;
  constexpr double kLimitMs = 50;
  int status = 0;
  const double koi8 = TimePerMail(Koi8Mail, kMails);
  const double utf8 = TimePerMail(Utf8MultipartMail, kMails);
  if (koi8 < 0 || utf8 < 0) {
    std::printf("import: not every mail became a message\n");
    return 2;
  }
  status |= bench::Report("import, 1000 small koi8-r mails", koi8 * 1000, kLimitMs, "ms per mail");
  status |=
      bench::Report("import, 1000 utf-8 multipart mails", utf8 * 1000, kLimitMs, "ms per mail");
  return status;
}
