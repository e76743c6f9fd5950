// Helpers for tests that talk to real mail servers: a process runner and the loopback SMTP
// and POP3/IMAP servers of tests/mailservers (started and stopped by the test).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/temp_dir.h"

namespace postrix::testkit {

struct RunResult {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string out;  // standard output and standard error together
};

// Runs argv (no shell) in `cwd` with the extra environment entries; kills it after
// `seconds`. While it runs, `watch` (when given) is called every few milliseconds.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     int seconds = 60, void (*watch)(void*) = nullptr, void* watch_arg = nullptr);

// The loopback SMTP and POP3 servers, started in a folder of their own on a port base chosen
// from the process id (so parallel test runs do not collide) and stopped by the destructor.
class MailServers {
 public:
  explicit MailServers(int slot = 0);
  ~MailServers();
  MailServers(const MailServers&) = delete;
  MailServers& operator=(const MailServers&) = delete;

  bool ok() const { return ok_; }
  const std::string& log() const { return log_; }  // start.sh's output when it failed
  std::string Get(const std::string& key) const;   // a DIR/env value, e.g. "SMTP_PORT"
  int Port(const std::string& key) const { return std::stoi(Get(key)); }
  std::string Password() const { return Get("MAIL_PASS"); }
  void Stop();
  // Starts the stopped servers again in the same folder, on the same ports, with the same
  // password and mailbox; false when they did not come up.
  bool Restart();
  // The files in the mailbox (Maildir new/ and cur/), by name.
  std::vector<std::string> Mailbox() const;
  void EmptyMailbox() const;
  std::string ReadMail(const std::string& name) const;

 private:
  TempDir dir_;
  std::string root_;
  std::map<std::string, std::string> env_;
  int base_ = 0;
  bool ok_ = false;
  bool running_ = false;
  std::string log_;
};

// The bytes of a file (empty when it cannot be read).
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

namespace mail_servers_detail {
inline const std::string kServers = std::string(POSTRIX_SOURCE_DIR) + "/tests/mailservers";
}  // namespace mail_servers_detail

inline RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                            const std::vector<std::pair<std::string, std::string>>& env,
                            int seconds, void (*watch)(void*), void* watch_arg) {
  char out_name[] = "/tmp/postrix-run-XXXXXX";
  int out_fd = mkstemp(out_name);
  RunResult result;
  if (out_fd < 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    setpgid(0, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    if (watch) watch(watch_arg);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(out_fd);
  result.out = ReadFileBytes(out_name);
  unlink(out_name);
  result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline MailServers::MailServers(int slot) : root_(dir_.Host("servers")) {
  for (int attempt = 0; attempt < 6 && !ok_; ++attempt) {
    // Bases 13 apart never share a port: no difference of two of the six port offsets
    // (25, 110, 143, 465, 993, 995) is a multiple of 13. So two runs collide only when they
    // pick the same base, one of 4690.
    long pick = (static_cast<long>(getpid()) * 7919 + slot * 2333 + attempt * 613) % 4690;
    int base = 2000 + static_cast<int>(pick) * 13;
    RunResult r = RunProgram({"bash", mail_servers_detail::kServers + "/start.sh", root_}, "",
                             {{"MAILSERVERS_PORT_BASE", std::to_string(base)}}, 120);
    log_ += r.out;
    if (r.status != 0) continue;
    base_ = base;
    std::istringstream in(ReadFileBytes(root_ + "/env"));
    std::string line;
    while (std::getline(in, line)) {
      std::size_t eq = line.find('=');
      if (eq != std::string::npos && line[0] != '#') env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ok_ = running_ = !env_["MAIL_PASS"].empty();
  }
}

inline MailServers::~MailServers() {
  Stop();
}

inline void MailServers::Stop() {
  if (!running_) return;
  RunProgram({"bash", mail_servers_detail::kServers + "/stop.sh", root_}, "", {}, 60);
  running_ = false;
}

inline bool MailServers::Restart() {
  if (running_ || !ok_) return running_;
  RunResult r = RunProgram({"bash", mail_servers_detail::kServers + "/start.sh", root_}, "",
                           {{"MAILSERVERS_PORT_BASE", std::to_string(base_)}}, 120);
  log_ += r.out;
  running_ = r.status == 0;
  return running_;
}

inline std::string MailServers::Get(const std::string& key) const {
  auto it = env_.find(key);
  return it == env_.end() ? "" : it->second;
}

inline std::vector<std::string> MailServers::Mailbox() const {
  std::vector<std::string> names;
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Get("MAIL_MAILDIR") + sub, ec)) {
      names.push_back(std::string(sub + 1) + "/" + e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void MailServers::EmptyMailbox() const {
  for (const auto& name : Mailbox()) std::filesystem::remove(Get("MAIL_MAILDIR") + "/" + name);
}

inline std::string MailServers::ReadMail(const std::string& name) const {
  return ReadFileBytes(Get("MAIL_MAILDIR") + "/" + name);
}

}  // namespace postrix::testkit
