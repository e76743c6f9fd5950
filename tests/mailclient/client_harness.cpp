#include "client_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/nm_config.h"

namespace postrix::mailclient_test {
namespace fs = std::filesystem;

namespace {

const std::string kSource = POSTRIX_SOURCE_DIR;
const std::string kBin = POSTRIX_BIN_DIR;
const std::string kServers = kSource + "/../shared/mailservers";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env, int seconds,
                     void (*watch)(void*), void* watch_arg) {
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
  result.out = ReadFile(out_name);
  unlink(out_name);
  result.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

MailServers::MailServers(int slot) : root_(dir_.Host("servers")) {
  for (int attempt = 0; attempt < 6 && !ok_; ++attempt) {
    // Bases 13 apart never share a port: no difference of two of the six port offsets
    // (25, 110, 143, 465, 993, 995) is a multiple of 13. So two runs collide only when they
    // pick the same base, one of 4690.
    long pick = (static_cast<long>(getpid()) * 7919 + slot * 2333 + attempt * 613) % 4690;
    int base = 2000 + static_cast<int>(pick) * 13;
    RunResult r = RunProgram({"bash", kServers + "/start.sh", root_}, "",
                             {{"MAILSERVERS_PORT_BASE", std::to_string(base)}}, 120);
    log_ += r.out;
    if (r.status != 0) continue;
    std::istringstream in(ReadFile(root_ + "/env"));
    std::string line;
    while (std::getline(in, line)) {
      std::size_t eq = line.find('=');
      if (eq != std::string::npos && line[0] != '#') env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ok_ = running_ = !env_["MAIL_PASS"].empty();
  }
}

MailServers::~MailServers() {
  Stop();
}

void MailServers::Stop() {
  if (!running_) return;
  RunProgram({"bash", kServers + "/stop.sh", root_}, "", {}, 60);
  running_ = false;
}

std::string MailServers::Get(const std::string& key) const {
  auto it = env_.find(key);
  return it == env_.end() ? "" : it->second;
}

std::vector<std::string> MailServers::Mailbox() const {
  std::vector<std::string> names;
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Get("MAIL_MAILDIR") + sub, ec)) {
      names.push_back(std::string(sub + 1) + "/" + e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void MailServers::EmptyMailbox() const {
  for (const auto& name : Mailbox()) fs::remove(Get("MAIL_MAILDIR") + "/" + name);
}

std::string MailServers::ReadMail(const std::string& name) const {
  return ReadFile(Get("MAIL_MAILDIR") + "/" + name);
}

ClientFolder::ClientFolder(const std::vector<std::string>& nmsetup_options, bool crlf) {
  dir.MakeDir("in");
  dir.MakeDir("out");
  dir.Write("nm.cfg", MakeNmConfig("localhost", "in", "out", "postrix"));
  for (const auto& [from, to] :
       {std::pair{"connection.sh", "_local.bat"}, std::pair{"modem.sh", "_modem.bat"}}) {
    std::string text = ReadFile(kSource + "/mailclient/" + from);
    if (crlf) {
      std::string dos;
      for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
      text = dos;
    }
    dir.Write(to, text);
  }
  if (!nmsetup_options.empty()) {
    std::vector<std::string> argv = {kBin + "/nmsetup"};
    argv.insert(argv.end(), nmsetup_options.begin(), nmsetup_options.end());
    RunProgram(argv, dir.path());
  }
}

void ClientFolder::Outgoing(int number, const std::string& mail, const std::string& from,
                            const std::string& to) const {
  char name[16];
  std::snprintf(name, sizeof name, "%08d", number);
  dir.Write(std::string("out/") + name + ".txt", mail);
  std::string domain = from.substr(from.find('@') + 1);
  dir.Write(std::string("out/") + name + ".wrk", domain + "\r\n" + from + "\r\n" + to + "\r\n");
}

std::vector<std::string> ClientFolder::Files(const std::string& folder) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir.Host(folder), ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult ClientFolder::Connect(const std::string& script, void (*watch)(void*),
                                void* watch_arg) const {
  // HOME is the folder itself, so no ~/.netrc or ~/.msmtprc of the machine takes part.
  return RunProgram({"/bin/sh", dir.Host(script)}, dir.path(), {{"HOME", dir.path()}}, 120, watch,
                    watch_arg);
}

std::vector<std::string> ServerOptions(const MailServers& s) {
  return {"--address=postrix@localhost",
          "--smtp-host=127.0.0.1",
          "--smtp-port=" + s.Get("SMTP_PORT"),
          "--smtp-tls=starttls",
          "--pop-host=127.0.0.1",
          "--pop-port=" + s.Get("POP3_PORT"),
          "--pop-tls=starttls",
          "--trust-file=" + s.Get("MAIL_CA_FILE"),
          "--password-command=cat " + s.Get("MAILSERVERS_DIR") + "/secret"};
}

std::string AllFileBytes(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) all += ReadFile(e.path().string());
  }
  return all;
}

}  // namespace postrix::mailclient_test
