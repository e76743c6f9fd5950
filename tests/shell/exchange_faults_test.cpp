// A full or failing disk at any moment of an exchange: the k-th file operation fails with
// ENOSPC, EIO or EACCES, for every k. After each, the folders must be whole — each netmail
// in NETMAIL or SENT with its bytes, each received mail in the inbox or imported once, no
// half-written message — and the next exchange, on a sound disk, must finish the work
// without sending or importing anything twice.
#include <gtest/gtest.h>

#include <cerrno>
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

// The state on disk between two exchanges. `done`: the work must be complete.
void ExpectWhole(GatewayFolder& g, bool done, const std::string& where) {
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
        if (!in_sent) {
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
    EXPECT_LE(copies, 1) << "netmail \"" << subject << "\" sent twice";
    if (done) {
      EXPECT_EQ(copies, 1) << "netmail \"" << subject << "\" never sent";
    }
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
    ExpectWhole(g, true, "without a fault");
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
      ExpectWhole(g, false, where + ", after the failed exchange");
      EXPECT_EQ(Exchange(g), "") << where;
      ExpectWhole(g, true, where + ", after the next exchange");
      if (HasFailure()) return;  // one broken case tells enough
    }
  }
  RecordProperty("fault_points", injected);
  std::printf("fault points injected: %d (of %d operations, 3 errors)\n", injected, operations);
}

}  // namespace
}  // namespace postrix
