#include "client_harness.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>

#include "shell/nm_config.h"

namespace postrix::mailclient_test {
namespace fs = std::filesystem;

namespace {

const std::string kSource = POSTRIX_SOURCE_DIR;
const std::string kBin = POSTRIX_BIN_DIR;
}  // namespace

ClientFolder::ClientFolder(const std::vector<std::string>& nmsetup_options, bool crlf) {
  dir.MakeDir("in");
  dir.MakeDir("out");
  dir.Write("nm.cfg", MakeNmConfig("localhost", "in", "out", "postrix"));
  for (const auto& [from, to] :
       {std::pair{"connection.sh", "_local.bat"}, std::pair{"modem.sh", "_modem.bat"}}) {
    std::string text = testkit::ReadFileBytes(kSource + "/mailclient/" + from);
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

std::vector<std::string> ImapServerOptions(const MailServers& s) {
  std::vector<std::string> options = ServerOptions(s);
  options.insert(options.end(), {"--fetch=imap", "--imap-host=127.0.0.1",
                                 "--imap-port=" + s.Get("IMAPS_PORT"), "--imap-tls=tls"});
  return options;
}

std::vector<std::string> WithOAuth2(std::vector<std::string> options, const MailServers& s,
                                    const std::string& mechanism) {
  options.insert(options.end(),
                 {"--auth=oauth2", "--oauth-mechanism=" + mechanism,
                  "--token-command=cat " + s.Get("MAILSERVERS_DIR") + "/oauth-token"});
  return options;
}

std::string AllFileBytes(const std::string& folder) {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (e.is_regular_file()) all += testkit::ReadFileBytes(e.path().string());
  }
  return all;
}

void LookForSecretInProcesses(void* secret_watch) {
  auto* w = static_cast<SecretWatch*>(secret_watch);
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    if (testkit::ReadFileBytes(std::string("/proc/") + e->d_name + "/cmdline").find(w->secret) !=
        std::string::npos) {
      w->seen = true;
    }
  }
  closedir(proc);
}

}  // namespace postrix::mailclient_test
