// A whole program folder for mail exchanges with the real conversion tools (called in this
// process) and a stand-in e-mail client: its connection batch file "sends" every mail of the
// outbox into a server folder beside the program folder and moves the received mails waiting
// in a queue folder into the inbox. The client keeps all it knows in those folders (so it acts
// the same in a process forked off and killed), and its file work goes around the program's
// file system, as a real client's does, so injected disk faults hit only the program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "platform/command.h"
#include "platform/virtual_console.h"
#include "testkit/own_tools.h"
#include "testkit/program_folder.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"

namespace postrix::testkit {

namespace stdfs = std::filesystem;

// Hands the connection batch file to `client`, every other command line to the host runner.
class ClientRunner : public CommandRunner {
 public:
  ClientRunner(CommandRunner& host, std::function<void()> client)
      : host_(host), client_(std::move(client)) {}
  void Run(std::string_view line) override {
    std::string lower(line);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("_local.bat") != std::string::npos) {
      ++client_runs;
      client_();
    } else {
      host_.Run(line);
    }
  }
  int client_runs = 0;

 private:
  CommandRunner& host_;
  std::function<void()> client_;
};

struct GatewayFolder {
  GatewayFolder() {
    // The tools under the names the program runs, as scripts/install-tools puts them (linked
    // where the file system allows: the fault tests make hundreds of these folders).
    dir.MakeDir("gate/work");
    for (auto [built, name] : {std::pair{"dos_koi", "dos_koi.com"},
                               {"koi_dos", "koi_dos.com"},
                               {"win_dos", "win_dos.com"},
                               {"ravno", "ravno.com"},
                               {"mime64", "mime64.exe"},
                               {"uue", "uue.exe"}}) {
      const stdfs::path from = stdfs::path(POSTRIX_BIN_DIR) / built;
      const stdfs::path to = dir.Host(std::string("gate/work/") + name);
      std::error_code linked;
      stdfs::create_hard_link(from, to, linked);
      if (linked) stdfs::copy_file(from, to);
    }
    WriteProgramFolder(dir, "gate/");
    dir.Write("gate/work/address.lst", "Sergey Ivanov <sergey@example.net> 2:5020/77\r\n");
    dir.MakeDir("server");
    dir.MakeDir("queue");
    p.CommandLine = "AUTO";
    console.SetInteractive(false);  // as under cron: a box does not wait for a key
  }

  // An outgoing netmail to Sergey with `subject`, as GoldED writes it.
  void Outgoing(const std::string& name, const std::string& subject) {
    MsgHeader h;
    h.fromUserName = std::string("Ivan Petrov") + std::string(25, '\0');
    h.toUserName = std::string("Sergey Ivanov") + std::string(23, '\0');
    h.subject = subject + std::string(72 - subject.size(), '\0');
    h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
    h.destZone = 2;
    h.destNet = 5020;
    h.destNode = 77;
    h.attribute = kAttrLocal | kAttrPrivate;
    std::string bytes = EncodeMsgHeader(h) + "Hello Sergey, " + subject + "\r--- GoldED\r" + '\0';
    dir.Write("gate/netmail/" + name, bytes);
    outgoing[subject] = bytes;
  }
  // A received mail, waiting for the client's next run.
  void Incoming(const std::string& subject) {
    incoming.push_back(subject);
    dir.Write("queue/00000" + std::to_string(100 + incoming.size()) + ".txt",
              "From: Sergey Ivanov <sergey@example.net>\r\nTo: ivan@example.org\r\n"
              "Subject: " +
                  subject + "\r\nMessage-ID: <" + std::to_string(incoming.size()) +
                  "@example.net>\r\nDate: Tue, 22 Dec 2026 13:00:00 +0300\r\n\r\nText of " +
                  subject + ".\r\n");
  }

  // The stand-in client: the outbox into the server folder, the queue into the inbox, one
  // mail at a time (a mail's files share their name before the dot); `client_step` (when set)
  // is called after each.
  void Client() {
    int sent = static_cast<int>(Names("server").size());
    const std::vector<std::string> outbox = Names("gate/nmail/out");
    for (std::size_t i = 0; i < outbox.size(); ++i) {
      const std::string& name = outbox[i];
      stdfs::rename(dir.Host("gate/nmail/out/" + name),
                    dir.Host("server/" + std::to_string(++sent) + "-" + name));
      const std::string stem = name.substr(0, name.find('.'));
      const bool last = i + 1 == outbox.size() || outbox[i + 1].rfind(stem + ".", 0) != 0;
      if (last && client_step) client_step();
    }
    for (const std::string& name : Names("queue")) {
      stdfs::rename(dir.Host("queue/" + name), dir.Host("gate/nmail/in/" + name));
      if (client_step) client_step();
    }
  }
  std::function<void()> client_step;

  // Names in a folder of the program folder, sorted.
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir.Host(folder))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The exchange flushes what it writes to the disk; in memory that costs nothing, and the
  // fault and kill tests run hundreds of exchanges.
  TempDir dir{stdfs::is_directory("/dev/shm") ? stdfs::path("/dev/shm")
                                              : stdfs::temp_directory_path()};
  VirtualConsole console;
  FileSystem fs{dir.Host("gate")};
  InProcessPrograms tools = OwnTools();
  HostCommandRunner host{fs, console, &tools};
  ClientRunner runner{host, [this] { Client(); }};
  FakeClock clock{LocalTime{2026, 12, 22, 14, 0, 0, 2, 180}};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};

  std::map<std::string, std::string> outgoing;  // subject: the message as written
  std::vector<std::string> incoming;            // subjects of the received mails
};

}  // namespace postrix::testkit
