// A whole mail exchange with the real postrix binary: a netmail goes out through a stub e-mail
// client that moves the outbox to a folder of its own and drops two received mails into the
// inbox; then the same exchange killed right after the client has sent the mail, and killed
// during its outgoing scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix::e2e {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

// The stand-in e-mail client: "sends" the outbox by moving it to nmail/delivered/ and
// "receives" the mails of nmail/incoming/ into the inbox. With nmail/kill.me present it kills
// POSTRIX (its parent) right after sending, before POSTRIX can check the delivery.
const char* kClient =
    "mkdir -p delivered\n"
    "for f in out/*; do [ -e \"$f\" ] && mv \"$f\" delivered/; done\n"
    "if [ -e kill.me ]; then rm kill.me; kill -9 $PPID; exit 0; fi\n"
    "for f in incoming/*; do [ -e \"$f\" ] && mv \"$f\" in/; done\n";

std::string Mail(const std::string& from, const std::string& subject, const std::string& text) {
  return "From: " + from + "\r\nTo: ivan.petrov@example.org\r\nSubject: " + subject +
         "\r\nDate: Tue, 22 Dec 2026 10:00:00 +0300\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
         text + "\r\n";
}

// A stored message: the 190-byte header (texts NUL-padded, then thirteen little-endian words:
// times read, dest node, orig node, cost, orig net, dest net, dest zone, orig zone, dest point,
// orig point, reply to, attribute, next reply) and the body.
constexpr std::uint16_t kPrivate = 0x0001;
constexpr std::uint16_t kLocal = 0x0100;
std::string Message(std::uint16_t attribute, const std::string& subject = "Meeting",
                    const std::string& to = "Sergey Ivanov",
                    const std::string& text = "Hi Sergey!\r\rSee you at six.\r") {
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, '\0');
    return text;
  };
  std::string h = field("Ivan Petrov", 36) + field(to, 36) + field(subject, 72) +
                  field("22 Dec 26  14:00:00", 20);
  const std::uint16_t words[13] = {0, 4441, 4441, 0, 5020, 5020, 2, 2, 1, 12, 0, attribute, 0};
  for (std::uint16_t w : words) {
    h += static_cast<char>(w & 0xFF);
    h += static_cast<char>(w >> 8);
  }
  return h + text + "--- POSTRIX\r";
}
std::uint16_t AttributeOf(const std::string& message) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(message[186]) |
                                    static_cast<unsigned char>(message[187]) << 8);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ExchangeFlowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("nmail/_local.bat", kClient);
    ProcessResult made =
        RunProcess({"/bin/bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    original_ = Message(kLocal | kPrivate);
    folder_.Write("netmail/1.msg", original_);
    folder_.Write("nmail/incoming/00000007.txt",
                  Mail("Sergey Ivanov <sergey@example.org>", "Re: Meeting", "Fine, at six."));
    folder_.Write("nmail/incoming/00000008.txt",
                  Mail("Mail Robot <robot@example.net>", "Your order", "Shipped."));
  }
  std::string Host(const std::string& rel) const { return folder_.Host(rel); }

  // The exported message is in SENT, changed in its Local bit only; the client sent it once.
  void ExpectSentOnce() const {
    EXPECT_EQ(Names(Host("sent")), std::vector<std::string>{"1.msg"});
    std::string filed = folder_.Read("sent/1.msg");
    std::string want = original_;
    want[187] = static_cast<char>(want[187] & ~1);  // Local is bit 0 of the attribute's high byte
    EXPECT_EQ(filed, want);
    EXPECT_EQ(Names(Host("nmail/delivered")),
              (std::vector<std::string>{"00000001.txt", "00000001.wrk"}))
        << "sent once";
    EXPECT_TRUE(Names(Host("nmail/out")).empty());
  }
  // Both received mails became netmail and went to the archive.
  void ExpectReceived() const {
    EXPECT_EQ(Names(Host("netmail")), (std::vector<std::string>{"1.msg", "2.msg"}));
    EXPECT_EQ(Names(Host("archive")), (std::vector<std::string>{"00000001.txt", "00000002.txt"}));
    EXPECT_TRUE(Names(Host("nmail/in")).empty());
    std::string first = folder_.Read("netmail/1.msg");
    EXPECT_NE(first.find("Fine, at six."), std::string::npos);
    EXPECT_EQ(AttributeOf(first) & kLocal, 0);
  }
  // The log with the date and time of its header line made fixed.
  std::string Log() const {
    return std::regex_replace(folder_.Read("postrix.log"),
                              std::regex("----- \\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d POSTRIX"),
                              "----- DATE POSTRIX");
  }

  testkit::TempDir folder_;
  std::string original_;
};

const std::string kLog =
    "\r\n"
    "----- DATE POSTRIX [VELMORA] v.2.72 \r\n"
    "Tossing 1 outcoming p\xA0"
    "cket(s)...\r\n"
    "Convert 1.MSG to 00000001.TXT... OK\r\n"
    "Running NetMail DOS... OK (1)\r\n"
    "Tossing 2 incoming p\xA0"
    "cket(s)...\r\n"
    "Convert 00000007.TXT to 1.MSG... OK\r\n"
    "Convert 00000008.TXT to 2.MSG... OK\r\n";

// Without a terminal (cron) the run prints one line per mail sent and received, nothing else.
TEST_F(ExchangeFlowE2E, WithoutATerminal) {
  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Sent to Sergey Ivanov: Meeting\n"
            "Received from Sergey Ivanov: Re: Meeting\n"
            "Received from Mail Robot: Your order\n");
  ExpectSentOnce();
  ExpectReceived();
  EXPECT_EQ(Log(), kLog);
  EXPECT_FALSE(folder_.Exists("work/export.lst"));
}

// Netmail addressed the gateway way goes to "UUCP": the quiet line names the address it went
// to, from a "To:" line at the top of the text or from a To kludge.
TEST_F(ExchangeFlowE2E, QuietLinesNameTheGatewayWayAddress) {
  folder_.Write("netmail/1.msg",
                Message(kLocal | kPrivate, "Lines", "UUCP",
                        "To: Olga <olga@example.org>\rCc: petr@example.org\r\rHello.\r"));
  folder_.Write("netmail/2.msg",
                Message(kLocal | kPrivate, "Kludge", "UUCP", "\x01To: anna@example.net\rHello.\r"));
  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The messages go out in the order the netmail folder lists them.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(r.out.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Received from Mail Robot: Your order", "Received from Sergey Ivanov: Re: Meeting",
                "Sent to anna@example.net: Kludge", "Sent to olga@example.org: Lines"}))
      << r.out;
}

TEST_F(ExchangeFlowE2E, UnderATerminal) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxOptions o;
  o.command = {kBin + "/postrix", "AUTO"};
  o.cwd = folder_.path();
  TmuxSession tmux(o);
  ASSERT_TRUE(tmux.WaitForExit(60s)) << tmux.Capture().Dump();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ExpectSentOnce();
  ExpectReceived();
  EXPECT_EQ(Log(), kLog);
}

// CHECK runs no client: every exported mail is reported undelivered and deleted, or kept with
// DEBUG; the message stays marked for the next exchange.
TEST_F(ExchangeFlowE2E, CheckModeReportsEveryExportedMail) {
  ProcessResult r = RunProcess({kBin + "/postrix", "CHECK DEBUG"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Delivery warning: 00000001.TXT will not deleted\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Names(Host("nmail/out")), (std::vector<std::string>{"00000001.txt", "00000001.wrk"}));

  r = RunProcess({kBin + "/postrix", "check"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Delivery warning: 00000002.TXT will deleted\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Names(Host("nmail/out")), (std::vector<std::string>{"00000001.txt", "00000001.wrk"}))
      << "only this exchange's mail is deleted";
  EXPECT_EQ(folder_.Read("netmail/1.msg"), original_);
  EXPECT_FALSE(folder_.Exists("nmail/delivered")) << "the client never ran";
  EXPECT_TRUE(Names(Host("sent")).empty());
  std::string log = Log();
  EXPECT_EQ(log.find("Running NetMail DOS"), std::string::npos) << log;
  EXPECT_NE(log.find("Delivery warning: 00000001.TXT will not deleted\r\n"), std::string::npos);
  EXPECT_NE(log.find("Delivery warning: 00000002.TXT will deleted\r\n"), std::string::npos);
}

// Regression: killed after the client had sent the mail and before the delivery check, the
// exchange left the message marked Local, and the next exchange sent it again.
TEST_F(ExchangeFlowE2E, KilledAfterTheClientSentTheMail) {
  folder_.Write("nmail/kill.me", "");
  ProcessResult killed = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  ASSERT_EQ(killed.signal, 9) << killed.out << killed.err;
  EXPECT_TRUE(folder_.Exists("work/export.lst"));
  EXPECT_TRUE(folder_.Exists("netmail/1.msg")) << "not yet filed";

  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ExpectSentOnce();
  ExpectReceived();
  EXPECT_FALSE(folder_.Exists("work/export.lst"));
  EXPECT_NE(Log().find("Delivery check of the interrupted exchange...\r\n"
                       "\r\n----- DATE POSTRIX"),
            std::string::npos)
      << Log();
}

// Regression: killed during its outgoing scan, the exchange left the mail it had exported in
// the outbox under no list; the next exchange exported the message again and the client sent
// both. A stand-in character converter kills POSTRIX on its second call, while the second
// message is being exported.
TEST_F(ExchangeFlowE2E, KilledDuringTheOutgoingScan) {
  std::string second = Message(kLocal);
  folder_.Write("netmail/2.msg", second);
  const std::string tool = Host("work/dos_koi.com");
  const std::string real_tool = folder_.Read("work/dos_koi.com");
  folder_.Write("work/dos_koi.com",
                "#!/bin/sh\n"
                "n=$(cat work/calls 2>/dev/null || echo 0); n=$((n + 1)); echo $n >work/calls\n"
                "if [ $n -ge 2 ]; then kill -9 $PPID; fi\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ProcessResult killed = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  ASSERT_EQ(killed.signal, 9) << killed.out << killed.err;
  ASSERT_EQ(Names(Host("nmail/out")),
            (std::vector<std::string>{"00000001.txt", "00000001.wrk", "00000002.tx$"}))
      << "the first message exported, the second one under way";

  folder_.Write("work/dos_koi.com", real_tool);
  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      Names(Host("nmail/delivered")),
      (std::vector<std::string>{"00000001.txt", "00000001.wrk", "00000002.txt", "00000002.wrk"}))
      << "each message sent once";
  EXPECT_EQ(Names(Host("sent")), (std::vector<std::string>{"1.msg", "2.msg"}));
  ExpectReceived();
  EXPECT_NE(Log().find("Export of the interrupted exchange undone: 3 file(s) removed from the "
                       "outbox\r\n\r\n----- DATE POSTRIX"),
            std::string::npos)
      << Log();
}

// Starts `postrix AUTO` in `folder` in a process group of its own, kills the whole group with
// SIGKILL after `after` (the e-mail client it runs dies with it, as at a power loss) and waits
// for it. True when it was killed, false when it had ended by then.
bool RunKilledAfter(const std::string& folder, std::chrono::microseconds after) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    if (chdir(folder.c_str()) != 0) _exit(127);
    const std::string bin = kBin + "/postrix";
    execl(bin.c_str(), bin.c_str(), "AUTO", static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  const auto end = std::chrono::steady_clock::now() + after;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(1ms);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return true;
}

// The subjects of the files of `folder` whose names end in `ending`, with their counts.
std::map<std::string, int> Subjects(const testkit::TempDir& dir, const std::string& folder,
                                    const std::string& ending, bool stored) {
  std::map<std::string, int> seen;
  for (const std::string& name : Names(dir.Host(folder))) {
    if (!name.ends_with(ending)) continue;
    const std::string text = dir.Read(folder + "/" + name);
    if (stored) {
      seen[text.size() >= 190 ? std::string(text.c_str() + 72) : "(cut: " + name + ")"]++;
    } else {
      std::smatch m;
      const bool found = std::regex_search(text, m, std::regex("Subject: ([^\r\n]*)"));
      seen[found ? m[1].str() : "(none: " + name + ")"]++;
    }
  }
  return seen;
}

// Killed at many moments of real exchanges, one after the other in the same folder, then run
// to the end: every netmail went out exactly once and is in SENT once, every received mail
// became exactly one netmail, and nothing is left half-done. The client sends and receives
// one file at a time with a pause between, so that kills also land inside its run; the kill
// times are spread from a millisecond to the whole run, from a fixed seed.
TEST_F(ExchangeFlowE2E, KilledAtManyMomentsNothingIsLostOrDoubled) {
  folder_.Write("nmail/_local.bat",
                "mkdir -p delivered\n"
                "for f in out/*.txt; do [ -e \"$f\" ] || continue\n"
                "  n=$(date +%s%N); cp \"$f\" delivered/$n.eml.part && mv delivered/$n.eml.part "
                "delivered/$n.eml\n"
                "  rm -f \"$f\" \"${f%.txt}.wrk\"; sleep 0.05\n"
                "done\n"
                "for f in incoming/*; do [ -e \"$f\" ] && mv \"$f\" in/; sleep 0.05; done\n");
  folder_.Write("netmail/1.msg", Message(kLocal, "First"));
  folder_.Write("netmail/2.msg", Message(kLocal, "Second"));
  folder_.Write("netmail/3.msg", Message(kLocal, "Third"));
  folder_.Write("nmail/incoming/00000009.txt",
                Mail("Sergey Ivanov <sergey@example.org>", "Third one", "Once."));

  std::mt19937 random(20261225);
  std::uniform_real_distribution<double> exponent(0.0, 2.8);  // 1 ms to about 0.6 s
  int killed = 0;
  for (int run = 0; run < 16; ++run) {
    const auto after = std::chrono::microseconds(
        static_cast<long long>(1000.0 * std::pow(10.0, exponent(random))));
    if (RunKilledAfter(folder_.path(), after)) ++killed;
  }
  EXPECT_GE(killed, 8) << "most runs were cut off";

  ProcessResult r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A run killed before its client finished leaves mail in the outbox for the next one.
  r = RunProcess({kBin + "/postrix", "AUTO"}, 60s, "", {}, folder_.path());
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  const std::map<std::string, int> once{{"First", 1}, {"Second", 1}, {"Third", 1}};
  EXPECT_EQ(Subjects(folder_, "nmail/delivered", ".eml", false), once) << "sent exactly once";
  EXPECT_EQ(Subjects(folder_, "sent", ".msg", true), once) << "filed exactly once";
  EXPECT_EQ(Subjects(folder_, "netmail", ".msg", true),
            (std::map<std::string, int>{{"Re: Meeting", 1}, {"Third one", 1}, {"Your order", 1}}))
      << "received exactly once, nothing left to send";
  EXPECT_TRUE(Names(Host("nmail/in")).empty());
  EXPECT_TRUE(Names(Host("nmail/out")).empty());
  EXPECT_FALSE(folder_.Exists("work/export.lst"));
  for (const std::string& name : Names(Host("netmail"))) {
    EXPECT_TRUE(name.ends_with(".msg")) << "left over: netmail/" << name;
  }
}

}  // namespace
}  // namespace postrix::e2e
