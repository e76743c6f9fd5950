// Test helpers for the e-mail client: a process runner, the loopback mail servers of
// ../shared/mailservers, and a client folder made the way a program folder holds it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testkit/temp_dir.h"

namespace postrix::mailclient_test {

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
  // The files in the mailbox (Maildir new/ and cur/), by name.
  std::vector<std::string> Mailbox() const;
  void EmptyMailbox() const;
  std::string ReadMail(const std::string& name) const;

 private:
  testkit::TempDir dir_;
  std::string root_;
  std::map<std::string, std::string> env_;
  bool ok_ = false;
  bool running_ = false;
  std::string log_;
};

// A client folder: nm.cfg for postrix@localhost with the folders in\ and out\, _local.bat and
// _modem.bat from the sources, and the settings written by the real nmsetup with `options`.
struct ClientFolder {
  testkit::TempDir dir;
  explicit ClientFolder(const std::vector<std::string>& nmsetup_options, bool crlf = false);
  // Puts mail `number` into the outbox with its envelope: sender and recipient.
  void Outgoing(int number, const std::string& mail, const std::string& from,
                const std::string& to) const;
  std::vector<std::string> Files(const std::string& folder) const;
  // Runs the connection batch file as POSTRIX does: /bin/sh, the client's folder current.
  RunResult Connect(const std::string& script = "_local.bat", void (*watch)(void*) = nullptr,
                    void* watch_arg = nullptr) const;
};

// nmsetup options that point a client folder at the servers: STARTTLS with the servers'
// certificate, the password from a command that reads the servers' secret file.
std::vector<std::string> ServerOptions(const MailServers& s);

// Every file below `folder` (all its bytes), for searching a secret in what was written.
std::string AllFileBytes(const std::string& folder);

}  // namespace postrix::mailclient_test
