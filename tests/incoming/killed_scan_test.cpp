// A scan killed with SIGKILL at arbitrary moments, then run again to its end: every mail is
// imported exactly once, none is lost, and nothing half-written is left in NETMAIL. The scans
// run in the toss_probe program (tests/incoming/probe), which a test can kill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "netmail/msg_header.h"
#include "testkit/test_program.h"

extern char** environ;

namespace postrix {
namespace {

namespace fs = std::filesystem;
using testkit::TestProgram;

const std::string kProbe = std::string(POSTRIX_BIN_DIR) + "/toss_probe";

// Starts the probe on the folder with its output discarded; answers its pid.
pid_t StartProbe(const std::string& folder) {
  std::vector<std::string> args = {kProbe, folder};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, kProbe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::size_t CountFiles(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(KilledScan, EveryMailImportedExactlyOnce) {
  if (!fs::exists(kProbe)) GTEST_SKIP() << "toss_probe is not built in " << POSTRIX_BIN_DIR;
  TestProgram t;
  const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                              POSTRIX_BIN_DIR + " " + t.dir.path();
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  for (const char* d : {"nmail/in", "netmail", "archive"}) t.dir.MakeDir(d);
  constexpr int kMails = 1000;
  for (int i = 1; i <= kMails; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%08d", i);
    const std::string name = std::string("nmail/in/") + number;
    t.dir.Write(name + ".txt", "From: Ivan Petrov <ivan@example.ru>\r\nSubject: mail " +
                                   std::to_string(i) + "\r\nMessage-ID: <" + std::to_string(i) +
                                   "@example.ru>\r\n\r\nBody.\r\n");
    if (i % 3 == 0) t.dir.Write(name + ".wrk", "envelope");
  }

  // Kills at growing delays, each landing wherever the scan happens to be, for as long as the
  // scans are still running when killed: however fast a scan is, the kills are spread over it
  // (fixed delays fall after the end of a fast one).
  int killed = 0;
  for (int delay_ms = 2; killed < 40; delay_ms += delay_ms / 2 + 2) {
    const pid_t pid = StartProbe(t.dir.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGKILL);
    if (!WIFSIGNALED(Wait(pid))) break;  // it had ended by itself
    ++killed;
    EXPECT_EQ(CountFiles(t.dir.Host("archive")) + CountFiles(t.dir.Host("nmail/in")),
              kMails + kMails / 3)
        << "a mail or companion is neither in the inbox nor in the archive";
  }
  EXPECT_GE(killed, 3) << "the scans ended before they could be killed";
  const pid_t pid = StartProbe(t.dir.path());
  ASSERT_GT(pid, 0);
  const int status = Wait(pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(CountFiles(t.dir.Host("nmail/in")), 0u);
  EXPECT_EQ(CountFiles(t.dir.Host("archive")), static_cast<std::size_t>(kMails + kMails / 3));
  std::map<std::string, int> seen;
  for (const auto& e : fs::directory_iterator(t.dir.Host("netmail"))) {
    const std::string name = e.path().filename().string();
    ASSERT_TRUE(name.ends_with(".msg")) << "left in NETMAIL: " << name;
    const MsgHeader h = ReadMsgHeader(t.p, "netmail\\" + name);
    ++seen[MsgFieldText(h.subject)];
    EXPECT_FALSE(MsgBodyLines(t.p, "netmail\\" + name).empty()) << name << " is not whole";
  }
  for (int i = 1; i <= kMails; ++i) {
    EXPECT_EQ(seen["mail " + std::to_string(i)], 1) << "mail " << i;
  }
  EXPECT_FALSE(t.dir.Exists("work/TOSS.JNL"));
  EXPECT_FALSE(t.dir.Exists("work/TOSS.JN2"));
}

}  // namespace
}  // namespace postrix
