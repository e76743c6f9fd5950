// Imported messages judged by an independent FidoNet tosser, crashmail (Debian package
// "crashmail"): a message our import wrote, marked for sending, is packed by `crashmail SCAN`
// the way crashmail reads it. Its packed message must carry our sender, recipient, subject and
// net/node numbers, crashmail must route it by our INTL/FMPT/TOPT kludges to the boss of the
// user's point, and the text must keep our kludges (MSGID in its FTS form) and body.
//
// Everything runs under a fresh temp folder with HOME pointing there; each run is bounded by
// timeout(1). The test skips when crashmail or the conversion tools are missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "incoming/import_mail.h"
#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/own_tools.h"
#include "testkit/test_program.h"

extern char** environ;

namespace postrix {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The packet's header fields that tell where crashmail sent it, and its first packed message.
struct Packet {
  std::uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  std::uint16_t destPoint = 0;  // type 2+ header
  std::uint16_t msgOrigNode = 0, msgDestNode = 0, msgOrigNet = 0, msgDestNet = 0;
  std::string toUserName, fromUserName, subject, text;
  bool ok = false;
};

std::uint16_t Word(std::string_view b, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[pos]) |
                                    static_cast<unsigned char>(b[pos + 1]) << 8);
}

Packet ReadPacket(std::string_view pkt) {
  Packet p;
  if (pkt.size() < 58 + 14 + 20) return p;
  p.origNode = Word(pkt, 0);
  p.destNode = Word(pkt, 2);
  p.origNet = Word(pkt, 20);
  p.destNet = Word(pkt, 22);
  p.destPoint = Word(pkt, 52);
  std::size_t pos = 58;
  if (Word(pkt, pos) != 2) return p;
  p.msgOrigNode = Word(pkt, pos + 2);
  p.msgDestNode = Word(pkt, pos + 4);
  p.msgOrigNet = Word(pkt, pos + 6);
  p.msgDestNet = Word(pkt, pos + 8);
  pos += 14 + 20;
  for (std::string* text : {&p.toUserName, &p.fromUserName, &p.subject, &p.text}) {
    const std::size_t end = pkt.find('\0', pos);
    if (end == std::string_view::npos) return p;
    *text = std::string(pkt.substr(pos, end - pos));
    pos = end + 1;
  }
  p.ok = true;
  return p;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  TextReader reader(text);
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

class CrashmailImportJudge : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail_ = FindProgram("crashmail");
    timeout_ = FindProgram("timeout");
    if (crashmail_.empty()) {
      GTEST_SKIP() << "crashmail (Debian package crashmail) is needed as the judge";
    }
    if (timeout_.empty()) GTEST_SKIP() << "timeout(1) is needed to bound the crashmail run";
    ASSERT_EQ(dir_.path().find('"'), std::string::npos);
    const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                                POSTRIX_BIN_DIR + " " + dir_.path();
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    for (const char* d : {"netmail", "area", "bad", "inb", "outb", "pkt", "tmp", "home", "in"}) {
      dir_.MakeDir(d);
    }
    std::string prefs;
    auto line = [&](const std::string& key, const std::string& rest) {
      prefs += key + " " + rest + "\n";
    };
    auto quoted = [&](const std::string& rel) { return "\"" + dir_.Host(rel) + "\""; };
    line("SYSOP", "\"Test Sysop\"");
    line("LOGFILE", quoted("crashmail.log"));
    line("LOGLEVEL", "6");
    line("DUPEFILE", quoted("crashmail.dupes") + " 200");
    line("DUPEMODE", "IGNORE");
    line("DEFAULTZONE", "2");
    line("INBOUND", quoted("inb"));
    line("OUTBOUND", quoted("outb"));
    line("TEMPDIR", quoted("tmp"));
    line("CREATEPKTDIR", quoted("pkt"));
    line("PACKETDIR", quoted("outb"));
    // crashmail stands where the gateway stands: the sender's point 2:5030/1.3 is its AKA.
    line("AKA", "2:5030/1.3");
    line("DOMAIN", "\"FidoNet\"");
    line("NODE", "2:5020/12 \"\" \"\"");
    // Netmail to a point goes to its boss.
    line("ROUTE", "\"*:*/*.*\" \"*:*/*.0\" 2:5030/1.3");
    line("NETMAIL", "\"NETMAIL\" 2:5030/1.3 MSG " + quoted("area"));
    line("AREA", "\"BAD\" 2:5030/1.3 MSG " + quoted("bad"));
    dir_.Write("crashmail.prefs", prefs);

    Settings& s = p_.settings;
    s.USERNAME = "Ivan Petrov";
    s.ADDRESS = "2:5020/12.7";
    s.NETMAIL = "netmail\\";
    s.FILES = "files\\";
  }

  int Crashmail(const std::vector<std::string>& command) {
    std::vector<std::string> args = {timeout_, "20", crashmail_, "SETTINGS",
                                     dir_.Host("crashmail.prefs")};
    args.insert(args.end(), command.begin(), command.end());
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

  std::string Logs() const { return dir_.Read("run.log") + "\n" + dir_.Read("crashmail.log"); }

  TempDir dir_;
  VirtualConsole console_;
  FileSystem fs_{dir_.path()};
  InProcessPrograms tools_ = testkit::OwnTools();
  HostCommandRunner runner_{fs_, console_, &tools_};
  FakeClock clock_;
  Environment env_{{}};
  Program p_{console_, fs_, runner_, clock_, env_};
  std::string crashmail_, timeout_;
};

TEST_F(CrashmailImportJudge, ReadsSenderRecipientSubjectAndKludges) {
  // A koi8-r mail from a sender whom the address book gives the point address 2:5030/1.3.
  dir_.Write("work/address.lst", "Olga Kim <olga.kim@example.ru> 2:5030/1.3\r\n");
  p_.AddressList = {"Olga Kim <olga.kim@example.ru> 2:5030/1.3"};
  dir_.Write("in/1.txt",
             "From: =?koi8-r?b?78zYx8Eg68nN?= <olga.kim@example.ru>\r\n"
             "To: Ivan Petrov <ivan@example.ru>\r\n"
             "Subject: =?koi8-r?b?79Teo9Qg2sEgzcHK?=\r\n"
             "Date: Mon, 5 Aug 2002 12:34:56 +0300\r\n"
             "Message-ID: <20020805.1@example.ru>\r\n"
             "\r\n"
             "Body.\r\n");
  ImportMail(p_, "in\\1.txt", "netmail\\1.msg");
  const MsgHeader ours = ReadMsgHeader(p_, "netmail\\1.msg");
  const std::vector<std::string> ourBody = MsgBodyLines(p_, "netmail\\1.msg");

  // Marked for sending and put into crashmail's area as 2.msg (it keeps its highwater mark
  // in 1.msg and never exports that one).
  fs_.Copy("netmail\\1.msg", "area\\2.msg");
  MsgHeader outgoing = ours;
  outgoing.attribute |= kAttrLocal;
  WriteMsgHeader(p_, "area\\2.msg", outgoing);

  const int status = Crashmail({"SCAN"});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Logs();

  std::vector<fs::path> packets;
  for (const auto& e : fs::recursive_directory_iterator(dir_.Host("outb"))) {
    if (e.is_regular_file() && e.path().extension() == ".out") packets.push_back(e.path());
  }
  ASSERT_EQ(packets.size(), 1u) << "one packet for the boss 2:5020/12 expected\n" << Logs();
  const Packet pkt = ReadPacket(ReadHost(packets[0]));
  ASSERT_TRUE(pkt.ok) << Logs();

  // Routed by our kludges: from the point 2:5030/1.3 to the boss of the point 2:5020/12.7.
  EXPECT_EQ(pkt.destNet, 5020);
  EXPECT_EQ(pkt.destNode, 12);
  EXPECT_EQ(pkt.msgOrigNet, 5030);
  EXPECT_EQ(pkt.msgOrigNode, 1);
  EXPECT_EQ(pkt.msgDestNet, 5020);
  EXPECT_EQ(pkt.msgDestNode, 12);
  // The sender's name from the address book, the subject decoded from koi8-r into code
  // page 866, both as we stored them.
  EXPECT_EQ(pkt.fromUserName, "Olga Kim");
  EXPECT_EQ(pkt.toUserName, "Ivan Petrov");
  EXPECT_EQ(Cp866ToUtf8(pkt.subject), "Отчёт за май");
  EXPECT_EQ(pkt.fromUserName, MsgFieldText(ours.fromUserName));
  EXPECT_EQ(pkt.subject, MsgFieldText(ours.subject));

  const std::vector<std::string> lines = TextLines(pkt.text);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("\x01INTL 2:5020/12 2:5030/1")) << Cp866ToUtf8(pkt.text);
  EXPECT_TRUE(has(std::string(1, kSoh) + "FMPT 3")) << Cp866ToUtf8(pkt.text);
  EXPECT_TRUE(has("\x01TOPT 7")) << Cp866ToUtf8(pkt.text);
  ASSERT_GE(ourBody.size(), 2u);
  EXPECT_TRUE(ourBody[1].starts_with("\x01MSGID: 2:5030/1.3 ")) << ourBody[1];
  EXPECT_TRUE(has(ourBody[1])) << Cp866ToUtf8(pkt.text);
  // crashmail's log names the message's real origin and destination, points included.
  const std::string log = dir_.Read("crashmail.log");
  EXPECT_NE(log.find("2:5030/1.3"), std::string::npos) << log;
  EXPECT_NE(log.find("2:5020/12.7"), std::string::npos) << log;
}

}  // namespace
}  // namespace postrix
