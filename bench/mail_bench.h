// The mail benchmarks' common parts: a ready program folder with the real platform services,
// the mails and netmails they work on, and the bare loop that does only the file work.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "incoming/mail_view.h"
#include "netmail/msg_header.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "shell/configuration.h"
#include "testkit/own_tools.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"
#include "tools/tools.h"

namespace postrix::bench {

// A demo program folder (scripts/make-demo, tools installed) and a program context on it
// with the host command runner, our tools registered, the system clock and a console that
// only keeps its cells. The configuration is loaded as a mail run loads it. With `in_process`
// false every tool is started as a process.
struct MailProgram {
  explicit MailProgram(bool in_process = true)
      : runner(fs, console, in_process ? &tools : nullptr) {
    const std::string make = std::string(POSTRIX_SOURCE_DIR) + "/scripts/make-demo " + dir.path() +
                             " " + POSTRIX_BIN_DIR + " >/dev/null";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "bench: %s failed\n", make.c_str());
      std::exit(2);
    }
    console.SetInteractive(false);
    LoadConfiguration(p);
  }
  std::string Host(const std::string& dos_path) const { return fs.Resolve(dos_path); }

  testkit::TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  InProcessPrograms tools = testkit::OwnTools();
  HostCommandRunner runner;
  SystemClock clock;
  Environment env = Environment::FromProcess();
  Program p{console, fs, runner, clock, env};
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    std::exit(2);
  }
  std::fclose(f);
}

inline std::string Koi8(const std::string& utf8) {
  return tools::ConvertCharset(Cp866FromUtf8(utf8), tools::Conversion::kDosToKoi);
}

// Base64 in lines of 76 characters, each ended by CR LF.
inline std::string Base64Lines(const std::string& data) {
  const std::string flat = tools::Base64(data);
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

inline std::string Number(int n) {
  return std::to_string(n);
}

// A small plain mail in koi8-r as a Russian mail client sends it: encoded sender name and
// subject, 8bit body of about 1 KB.
inline std::string Koi8Mail(int n) {
  std::string body;
  for (int i = 0; i < 12; ++i) {
    body += Koi8("Строка " + Number(i + 1) + " письма номер " + Number(n) +
                 ": съешь же ещё этих мягких французских булок.") +
            "\r\n";
  }
  return "Return-Path: <sergey@example.org>\r\n"
         "Received: from mail.example.org by pop.example.org; Tue, 22 Dec 2026 10:00:00 +0300\r\n"
         "From: =?koi8-r?B?" +
         tools::Base64(Koi8("Сергей Иванов")) +
         "?= <sergey@example.org>\r\n"
         "To: ivan.petrov@example.org\r\n"
         "Subject: =?koi8-r?B?" +
         tools::Base64(Koi8("Отчёт номер " + Number(n))) +
         "?=\r\n"
         "Date: Tue, 22 Dec 2026 10:00:00 +0300\r\n"
         "Message-ID: <" +
         Number(n) +
         ".koi@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=koi8-r\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n" +
         body;
}

// A multipart mail in utf-8 as today's clients send it: a quoted-printable text part and a
// base64 attachment of 2 KB.
inline std::string Utf8MultipartMail(int n) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    // Quoted-printable of the UTF-8 bytes, lines well under 76 characters.
    const std::string line =
        "Строка " + Number(i + 1) + " письма " + Number(n) + " — «ёлка» и ежи.";
    std::string qp;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : line) {
      if (c >= 33 && c <= 126 && c != '=') {
        qp += static_cast<char>(c);
      } else if (c == ' ') {
        qp += ' ';
      } else {
        qp += '=';
        qp += hex[c >> 4];
        qp += hex[c & 15];
      }
      if (qp.size() - qp.rfind('\n') > 70 && qp.back() != '=') {
        qp += "=\r\n";
      }
    }
    text += qp + "\r\n";
  }
  std::string attachment;
  for (int i = 0; i < 2048; ++i) attachment += static_cast<char>((i * 7 + n) & 0xFF);
  return "From: =?utf-8?B?" + tools::Base64("Сергей Иванов") +
         "?= <sergey@example.org>\r\n"
         "To: Ivan Petrov <ivan.petrov@example.org>\r\n"
         "Subject: =?utf-8?B?" +
         tools::Base64("Отчёт и вложение " + Number(n)) +
         "?=\r\n"
         "Date: Tue, 22 Dec 2026 10:00:00 +0000\r\n"
         "Message-ID: <" +
         Number(n) +
         ".utf@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"=_part_" +
         Number(n) +
         "\"\r\n"
         "\r\n"
         "This is a multi-part message in MIME format.\r\n"
         "--=_part_" +
         Number(n) +
         "\r\n"
         "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "\r\n" +
         text + "--=_part_" + Number(n) +
         "\r\n"
         "Content-Type: application/octet-stream; name=\"data" +
         Number(n) +
         ".bin\"\r\n"
         "Content-Disposition: attachment; filename=\"data" +
         Number(n) +
         ".bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         Base64Lines(attachment) + "--=_part_" + Number(n) + "--\r\n";
}

// An outgoing netmail as GoldED writes it: to an address-book entry, Local, a body of about
// 1 KB in code page 866 with kludges, tearline and origin.
inline std::string Netmail(int n, bool local) {
  MsgHeader h;
  h.fromUserName = "Ivan Petrov";
  h.toUserName = "Sergey Ivanov";
  h.subject = Cp866FromUtf8("Ответ на письмо " + Number(n));
  h.dateTime = std::string("22 Dec 26  10:00:00") + '\0';
  h.destNode = 4441;
  h.origNode = 4441;
  h.destNet = 5020;
  h.origNet = 5020;
  h.destZone = 2;
  h.origZone = 2;
  h.origPoint = 12;
  h.destPoint = 1;
  h.attribute = local ? (kAttrPrivate | kAttrLocal) : (kAttrPrivate | kAttrRecd);
  std::string body = "\x01MSGID: 2:5020/4441.12 " + Number(0x1000 + n) + "\r\x01PID: GED+LNX\r";
  for (int i = 0; i < 15; ++i) {
    body += Cp866FromUtf8("Привет! Это строка " + Number(i + 1) + " письма " + Number(n) +
                          ", в ней есть «кавычки» и ёж.") +
            "\r";
  }
  body += "--- GoldED+/LNX 1.1.5\r * Origin: Home point (2:5020/4441.12)\r";
  return EncodeMsgHeader(h) + body + '\0';
}

// The bare loop of a mail run: for each file of `from` (listed once), read it whole, write a
// result of the same size under a temporary name in `to` and rename it into place, then move
// the source into `done` (unless `done` is empty). The least file work any gateway does per
// mail.
inline int BareMailLoop(const std::string& from, const std::string& to, const std::string& done) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    names.push_back(e.path().filename().string());
  }
  int count = 0;
  std::string data;
  char buffer[65536];
  for (const std::string& name : names) {
    int in = ::open((from + "/" + name).c_str(), O_RDONLY);
    if (in < 0) continue;
    data.clear();
    for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) {
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    const std::string temp = to + "/" + name + ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      std::exit(2);
    }
    ::close(out);
    std::rename(temp.c_str(), (to + "/" + Number(++count) + ".msg").c_str());
    if (!done.empty()) std::rename((from + "/" + name).c_str(), (done + "/" + name).c_str());
  }
  return count;
}

// Seconds per item of the bare loop over copies of `files` (names and bytes); `move_sources`
// as for BareMailLoop.
inline double BareLoopSeconds(const std::vector<std::pair<std::string, std::string>>& files,
                              bool move_sources = true) {
  testkit::TempDir scratch;
  for (const char* sub : {"in", "out", "done"}) scratch.MakeDir(sub);
  for (const auto& [name, bytes] : files) WriteFile(scratch.Host("in/" + name), bytes);
  ::sync();  // as for the scans: the sources are on the disk before the clock starts
  const auto start = std::chrono::steady_clock::now();
  const int count = BareMailLoop(scratch.Host("in"), scratch.Host("out"),
                                 move_sources ? scratch.Host("done") : "");
  return SecondsSince(start) / (count > 0 ? count : 1);
}

inline std::size_t CountFiles(const std::string& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

}  // namespace postrix::bench
