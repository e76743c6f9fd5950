// crashmail (Debian package "crashmail"), an independent FidoNet tosser, as a judge of the
// messages we store: its settings file in a temp folder, its runs bounded by timeout(1) with
// HOME pointing into that folder, and a reader of the packets it writes.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "testkit/temp_dir.h"

extern char** environ;

namespace postrix::testkit {

// A program on PATH, or empty.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The regular files under a host folder whose names end in `suffix`.
inline std::vector<std::filesystem::path> FilesEndingIn(const std::string& folder,
                                                        const std::string& suffix) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.ends_with(suffix)) found.push_back(e.path());
  }
  return found;
}

// Splits text by the stored-message line rule, the way MsgBodyLines reads a body.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  TextReader reader(text);
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

inline std::uint16_t PacketWord(std::string_view b, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[pos]) |
                                    static_cast<unsigned char>(b[pos + 1]) << 8);
}

// Where the 58-byte header of a type 2 packet says it goes.
struct PacketHeader {
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t destPoint = 0;  // type 2+ header
};
inline PacketHeader ReadPacketHeader(std::string_view pkt) {
  PacketHeader h;
  if (pkt.size() < 58) return h;
  h.origNode = PacketWord(pkt, 0);
  h.destNode = PacketWord(pkt, 2);
  h.origNet = PacketWord(pkt, 20);
  h.destNet = PacketWord(pkt, 22);
  h.destPoint = PacketWord(pkt, 52);
  return h;
}

// One message of a type 2 packet (the packed message layout): fixed words, a 20-byte date and
// four NUL-terminated texts.
struct PackedMessage {
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attribute = 0, cost = 0;
  std::string dateTime;  // 20 bytes as stored
  std::string toUserName, fromUserName, subject, text;
};

// The packed messages after the 58-byte packet header, up to the terminating zero word.
// A packet cut short ends the list where the damage starts.
inline std::vector<PackedMessage> ReadPacket(std::string_view pkt) {
  std::vector<PackedMessage> messages;
  std::size_t pos = 58;
  auto word = [&](std::uint16_t& out) {
    if (pos + 2 > pkt.size()) return false;
    out = PacketWord(pkt, pos);
    pos += 2;
    return true;
  };
  auto text = [&](std::string& out) {
    const std::size_t end = pkt.find('\0', pos);
    if (end == std::string_view::npos) return false;
    out = std::string(pkt.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  for (;;) {
    std::uint16_t type = 0;
    if (!word(type) || type != 2) break;
    PackedMessage m;
    if (!word(m.origNode) || !word(m.destNode) || !word(m.origNet) || !word(m.destNet) ||
        !word(m.attribute) || !word(m.cost) || pos + 20 > pkt.size()) {
      break;
    }
    m.dateTime = std::string(pkt.substr(pos, 20));
    pos += 20;
    if (!text(m.toUserName) || !text(m.fromUserName) || !text(m.subject) || !text(m.text)) break;
    messages.push_back(m);
  }
  return messages;
}

// crashmail's world in `dir`: inbound inb/, outbound outb/, pkt/, tmp/, bad/ and home/, and a
// *.msg netmail area. Found() is false when crashmail or timeout(1) is not installed.
class CrashmailWorld {
 public:
  struct Node {
    std::string aka;           // our own address, e.g. "2:5020/4441.7"
    std::string netmail_area;  // the folder (relative to dir) of the *.msg netmail area
    int log_level = 3;
  };

  CrashmailWorld(const TempDir& dir, const Node& node) : dir_(dir) {
    crashmail_ = FindProgram("crashmail");
    timeout_ = FindProgram("timeout");
    if (!Found()) return;
    for (const char* d : {"bad", "inb", "outb", "pkt", "tmp", "home"}) dir_.MakeDir(d);
    dir_.MakeDir(node.netmail_area);
    std::string prefs;
    auto line = [&](const std::string& key, const std::string& rest) {
      prefs += key + " " + rest + "\n";
    };
    auto quoted = [&](const std::string& rel) { return "\"" + dir_.Host(rel) + "\""; };
    line("SYSOP", "\"Test Sysop\"");
    line("LOGFILE", quoted("crashmail.log"));
    line("LOGLEVEL", std::to_string(node.log_level));
    line("DUPEFILE", quoted("crashmail.dupes") + " 200");
    line("DUPEMODE", "IGNORE");
    line("STATSFILE", quoted("crashmail.stats"));
    line("DEFAULTZONE", "2");
    line("INBOUND", quoted("inb"));
    line("OUTBOUND", quoted("outb"));
    line("TEMPDIR", quoted("tmp"));
    line("CREATEPKTDIR", quoted("pkt"));
    line("PACKETDIR", quoted("outb"));
    line("AKA", node.aka);
    line("DOMAIN", "\"FidoNet\"");
    line("NODE", "2:5020/12 \"\" \"\"");
    // Netmail to points goes to their boss; everything else directly.
    line("ROUTE", "\"*:*/*.*\" \"*:*/*.0\" " + node.aka);
    line("NETMAIL", "\"NETMAIL\" " + node.aka + " MSG " + quoted(node.netmail_area));
    line("AREA", "\"BAD\" " + node.aka + " MSG " + quoted("bad"));
    dir_.Write("crashmail.prefs", prefs);
  }

  bool Found() const { return !crashmail_.empty() && !timeout_.empty(); }

  // Runs `timeout 20 program args...` with HOME in the temp folder and the output appended to
  // run.log; answers the wait status (-1 when it could not start).
  int Run(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), {timeout_, "20", program});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"HOME=" + dir_.Host("home"), "LC_ALL=C"};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string log = dir_.Host("run.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, timeout_.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // `crashmail SETTINGS crashmail.prefs command...`; answers the wait status.
  int Crashmail(const std::vector<std::string>& command) const {
    std::vector<std::string> args = {"SETTINGS", dir_.Host("crashmail.prefs")};
    args.insert(args.end(), command.begin(), command.end());
    return Run(crashmail_, args);
  }

  std::string RunLog() const { return dir_.Read("run.log"); }

 private:
  const TempDir& dir_;
  std::string crashmail_, timeout_;
};

}  // namespace postrix::testkit
