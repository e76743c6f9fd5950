// A full or failing disk, or a kill, at any moment of an exchange: the k-th file operation
// fails with ENOSPC, EIO or EACCES, or the process is killed before it, for every k. After
// each, the folders must be whole — each netmail in NETMAIL or SENT with its bytes, each
// received mail in the inbox or imported once, no half-written message — and the next
// exchange, on a sound disk, must finish the work without sending or importing anything twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "netmail/msg_header.h"
#include "platform/error.h"
#include "shell/mail_exchange.h"
#include "testkit/fault_plan.h"
#include "testkit/gateway_folder.h"

namespace postrix {
namespace {

using testkit::FailNth;
using testkit::GatewayFolder;

// Two outgoing netmails, two received mails.
void Fill(GatewayFolder& g) {
  g.Outgoing("1.msg", "First letter");
  g.Outgoing("2.msg", "Second letter");
  g.Incoming("Answer one");
  g.Incoming("Answer two");
}

// Runs one exchange; answers what a failure that escaped it said (main prints that on
// standard error), empty when none escaped.
std::string Exchange(GatewayFolder& g) {
  try {
    RunMailExchange(g.p);
  } catch (const Failure& f) {
    return f.what();
  } catch (const ProcessExit&) {
    return "the program ended";
  }
  return "";
}

std::string Subject(const std::string& bytes) {
  return MsgFieldText(DecodeMsgHeader(bytes).subject);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// How far the exchange before the check got.
enum class Reached {
  kKilled,  // stopped anywhere: a sent netmail may still say Local until the next exchange
  kEnd,     // ran to its end, maybe with failures
  kDone,    // ran to its end after an earlier one: all the work must be complete
};

// The state on disk between two exchanges.
void ExpectWhole(GatewayFolder& g, Reached reached, const std::string& where) {
  const bool done = reached == Reached::kDone;
  SCOPED_TRACE(where);
  std::map<std::string, int> placed;    // outgoing subject: copies in NETMAIL and SENT
  std::map<std::string, int> imported;  // incoming subject: messages in NETMAIL
  std::string server;                   // every mail the client delivered
  for (const std::string& name : g.Names("server")) server += g.dir.Read("server/" + name);
  for (const char* folder : {"gate/netmail", "gate/sent"}) {
    for (const std::string& name : g.Names(folder)) {
      const std::string bytes = g.dir.Read(std::string(folder) + "/" + name);
      if (name.size() < 4 || name.substr(name.size() - 4) != ".msg") continue;
      ASSERT_GE(bytes.size(), kMsgHeaderSize) << folder << "/" << name << " is cut short";
      const std::string subject = Subject(bytes);
      if (auto out = g.outgoing.find(subject); out != g.outgoing.end()) {
        ++placed[subject];
        MsgHeader expected = DecodeMsgHeader(out->second);
        MsgHeader filed = DecodeMsgHeader(bytes);
        expected.attribute = filed.attribute;
        EXPECT_EQ(bytes.substr(kMsgHeaderSize), out->second.substr(kMsgHeaderSize)) << name;
        EXPECT_EQ(EncodeMsgHeader(filed), EncodeMsgHeader(expected)) << name;
        const bool in_sent = std::string(folder) == "gate/sent";
        // In NETMAIL, Local means "still to send": a sent netmail that could not be moved
        // stays there without it. (In SENT it sends nothing; a mark that could not be
        // cleared there is said on the screen and left.)
        const bool sent = Count(server, "Subject: " + subject + "\r\n") > 0;
        if (!in_sent && reached != Reached::kKilled) {
          EXPECT_EQ(static_cast<bool>(filed.attribute & kAttrLocal), !sent)
              << folder << "/" << name
              << (sent ? " was sent and still says Local" : " lost Local before it was sent");
        }
      } else {
        EXPECT_EQ(std::string(folder), "gate/netmail") << name << ": " << subject;
        ++imported[subject];
        EXPECT_NE(bytes.find("Text of"), std::string::npos) << name << " has no body";
      }
    }
  }
  for (const auto& [subject, bytes] : g.outgoing) {
    EXPECT_EQ(placed[subject], 1) << "netmail \"" << subject << "\"";
  }
  const std::vector<std::string> inbox = g.Names("gate/nmail/in");
  for (std::size_t i = 0; i < g.incoming.size(); ++i) {
    const std::string& subject = g.incoming[i];
    EXPECT_LE(imported[subject], 1) << "mail \"" << subject << "\" imported twice";
    if (done) {
      EXPECT_EQ(imported[subject], 1) << "mail \"" << subject << "\" not imported";
    }
    if (imported[subject] == 0 && g.Names("queue").empty()) {
      const std::string source = "00000" + std::to_string(101 + i) + ".txt";
      EXPECT_NE(std::find(inbox.begin(), inbox.end(), source), inbox.end())
          << "mail \"" << subject << "\" lost";
    }
  }
  for (const auto& [subject, bytes] : g.outgoing) {
    const int copies = Count(server, "Subject: " + subject + "\r\n");
    EXPECT_LE(copies, 1) << "netmail \"" << subject << "\" sent " << copies << " times";
    if (done && copies == 0) ADD_FAILURE() << "netmail \"" << subject << "\" never sent";
  }
  if (done) {
    for (const std::string& name : inbox) {
      EXPECT_EQ(name.find(".txt"), std::string::npos) << name << " left in the inbox";
    }
    EXPECT_TRUE(g.Names("gate/nmail/out").empty()) << "mail left in the outbox";
  }
}

TEST(ExchangeFaults, EveryFailedFileOperationLeavesTheFoldersWholeAndTheNextExchangeFinishes) {
  int operations = 0;
  {
    GatewayFolder g;
    Fill(g);
    FailNth count(0, 0);
    g.fs.SetFaultPlan(&count);
    ASSERT_EQ(Exchange(g), "");
    g.fs.SetFaultPlan(nullptr);
    ExpectWhole(g, Reached::kDone, "without a fault");
    operations = count.count();
  }
  ASSERT_GT(operations, 20);
  int injected = 0;
  for (int err : {ENOSPC, EIO, EACCES}) {
    for (int k = 1; k <= operations; ++k) {
      GatewayFolder g;
      Fill(g);
      FailNth plan(k, err);
      g.fs.SetFaultPlan(&plan);
      const std::string escaped = Exchange(g);
      g.fs.SetFaultPlan(nullptr);
      if (plan.failed().empty()) continue;  // this run made fewer operations
      ++injected;
      const std::string where = "errno " + std::to_string(err) + " at operation " +
                                std::to_string(k) + " (" + plan.failed() + ")";
      // The failure is said: by main for one that escaped, on standard error for a box
      // without a terminal, or in the exchange's own lines.
      const std::string& screen = g.console.teletype();
      EXPECT_TRUE(!escaped.empty() || !g.console.notices().empty() ||
                  screen.find("Failed") != std::string::npos ||
                  screen.find("Warning") != std::string::npos ||
                  screen.find("can't") != std::string::npos)
          << where << ": nothing says what failed\n"
          << screen;
      ExpectWhole(g, Reached::kEnd, where + ", after the failed exchange");
      EXPECT_EQ(Exchange(g), "") << where;
      ExpectWhole(g, Reached::kDone, where + ", after the next exchange");
      if (HasFailure()) return;  // one broken case tells enough
    }
  }
  RecordProperty("fault_points", injected);
  std::printf("fault points injected: %d (of %d operations, 3 errors)\n", injected, operations);
}

// Kills the process (SIGKILL, as power loss or kill -9 would stop it) at its n-th point: before
// a file operation, or after the e-mail client has handled one mail. 0 only counts.
class KillAt : public FaultPlan {
 public:
  explicit KillAt(int nth) : nth_(nth) {}
  int Before(std::string_view, std::string_view) override {
    Point();
    return 0;
  }
  void Point() {
    if (++count_ == nth_) ::raise(SIGKILL);
  }
  int count() const { return count_; }

 private:
  int nth_, count_ = 0;
};

void Arm(GatewayFolder& g, KillAt& plan) {
  g.fs.SetFaultPlan(&plan);
  g.client_step = [&plan] { plan.Point(); };
}

TEST(ExchangeKills, KilledAtAnyPointTheNextExchangeFinishesWithoutLossOrRepeats) {
  int points = 0;
  {
    GatewayFolder g;
    Fill(g);
    KillAt count(0);
    Arm(g, count);
    ASSERT_EQ(Exchange(g), "");
    points = count.count();
  }
  ASSERT_GT(points, 20);
  for (int n = 1; n <= points; ++n) {
    GatewayFolder g;
    Fill(g);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillAt plan(n);
      Arm(g, plan);
      Exchange(g);
      ::_exit(0);  // not reached: the plan kills the exchange first
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string where =
        "killed at point " + std::to_string(n) + " of " + std::to_string(points);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
    ExpectWhole(g, Reached::kKilled, where + ", after the kill");
    EXPECT_EQ(Exchange(g), "") << where;
    ExpectWhole(g, Reached::kDone, where + ", after the next exchange");
    if (HasFailure()) return;  // one broken case tells enough
  }
  RecordProperty("kill_points", points);
  std::printf("kill points: %d\n", points);
}

}  // namespace
}  // namespace postrix
