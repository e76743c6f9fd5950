// Test helpers for the e-mail client: a client folder made the way a program folder holds it.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testkit/mail_servers.h"
#include "testkit/temp_dir.h"

namespace postrix::mailclient_test {

using testkit::MailServers;

// Starts the loopback mail servers as `s`; a test skips, saying why, when they do not start.
#define START_SERVERS(s) \
  MailServers s;         \
  if (!s.ok()) GTEST_SKIP() << "the loopback mail servers did not start: " << s.log()
using testkit::RunProgram;
using testkit::RunResult;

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
// The same, fetching over IMAP with implicit TLS through getmail.
std::vector<std::string> ImapServerOptions(const MailServers& s);
// `options` with the OAuth2 sign-in by `mechanism` ("xoauth2", "oauthbearer"), the token from
// a command that reads the servers' token file.
std::vector<std::string> WithOAuth2(std::vector<std::string> options, const MailServers& s,
                                    const std::string& mechanism);

// Looks for `secret` on the command line of every process, for RunProgram's watch.
struct SecretWatch {
  std::string secret;
  bool seen = false;
};
void LookForSecretInProcesses(void* secret_watch);

// Every file below `folder` (all its bytes), for searching a secret in what was written.
std::string AllFileBytes(const std::string& folder);

}  // namespace postrix::mailclient_test
