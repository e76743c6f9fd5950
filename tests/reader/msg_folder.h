// A demo program folder (scripts/make-demo) and the real postrix-msg run in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "netmail/msg_header.h"
#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::reader_test {

using e2e::ProcessResult;
using e2e::RunProcess;
using namespace std::chrono_literals;

inline const std::string kBin = POSTRIX_BIN_DIR;
inline const std::string kSource = POSTRIX_SOURCE_DIR;

struct MsgFolder {
  MsgFolder() {
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", dir.path(), kBin}, 60s);
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
  }

  // postrix-msg with `args` in the folder, `input` on standard input, a UTF-8 locale.
  ProcessResult Msg(std::vector<std::string> args, const std::string& input = "",
                    std::vector<std::pair<std::string, std::string>> env = {}) const {
    args.insert(args.begin(), kBin + "/postrix-msg");
    env.push_back({"LC_ALL", "C.UTF-8"});
    env.push_back({"HOME", dir.path()});
    return RunProcess(args, 30s, input, env, dir.path());
  }

  // The names in a folder of the program folder, sorted.
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.Host(folder), ec)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A received message as the import stores it (from Sergey, to the user), with `kludges` and
  // `text` (code page 866 lines).
  void Received(const std::string& name, const std::string& subject,
                const std::vector<std::string>& text,
                const std::vector<std::string>& kludges = {
                    "\x01INTL 2:5020/4441 2:5020/4441",
                    "\x01MSGID: 2:5020/4441.1 1a2b3c4d"}) const {
    MsgHeader h;
    h.fromUserName = std::string("Sergey Ivanov") + std::string(36, '\0');
    h.toUserName = std::string("Ivan Petrov") + std::string(36, '\0');
    h.subject = subject + std::string(72, '\0');
    h.dateTime = std::string("05 Aug 02  12:34:56") + '\0';
    h.origNet = h.destNet = 5020;
    h.origNode = h.destNode = 4441;
    h.attribute = kImportedAttributes;
    std::string bytes = EncodeMsgHeader(h);
    for (const std::string& line : kludges) bytes += line + "\r\n";
    for (const std::string& line : text) bytes += line + "\r\n";
    bytes += "--- POSTRIX\r\n * Origin: gate (2:5020/4441)\r\n";
    dir.Write("netmail/" + name, bytes);
  }

  MsgHeader Header(const std::string& name) const {
    return DecodeMsgHeader(dir.Read("netmail/" + name));
  }

  testkit::TempDir dir;
};

}  // namespace postrix::reader_test
