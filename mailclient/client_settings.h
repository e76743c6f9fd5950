// The e-mail client's settings: the mailbox address and folders (nm.cfg), the SMTP server
// (msmtp.cfg) and the POP3 server (mpop.cfg), all in the client's folder. The setup program
// edits them; the connection batch files run msmtp and mpop with the two files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace postrix {

// How a connection is protected. STARTTLS and implicit TLS check the server's certificate.
enum class TlsMode { kStartTls, kTls, kPlain };
// Where msmtp and mpop get the password: we never store it ourselves.
enum class PasswordSource { kKeyring, kNetrc, kCommand };

struct ServerSettings {
  std::string host;
  int port = 0;  // 0: the usual port of the protocol and TLS mode
  TlsMode tls = TlsMode::kStartTls;
  std::string login;  // empty: the local part of the e-mail address
};

// Seconds msmtp and mpop wait for a silent server before they give up (msmtp would wait for
// ever): a stalled server fails the session, which is tried again, instead of hanging it.
inline constexpr int kDefaultTimeout = 180;
inline constexpr int kMaxTimeout = 3600;

struct ClientSettings {
  std::string address;  // user@domain
  std::string inbox = "in";
  std::string outbox = "out";
  ServerSettings smtp, pop;
  bool delete_after_fetch = true;
  PasswordSource password = PasswordSource::kKeyring;
  std::string password_command;   // with PasswordSource::kCommand
  std::string trust_file;         // empty: the system's trust store
  int timeout = kDefaultTimeout;  // seconds, 1 to kMaxTimeout
};

inline constexpr std::string_view kSmtpConfigName = "msmtp.cfg";
inline constexpr std::string_view kPopConfigName = "mpop.cfg";
inline constexpr std::string_view kNmConfigName = "nm.cfg";

// The port used when `port` is 0: 587/465/25 for SMTP, 110/995/110 for POP3.
int SmtpPort(const ServerSettings& s);
int PopPort(const ServerSettings& s);
// The login used when `login` is empty: the address up to its "@".
std::string LoginOf(const ServerSettings& s, const ClientSettings& c);

// Text names of the choices, as the form and the command line spell them.
std::string_view TlsName(TlsMode mode);  // "starttls", "tls", "plain"
std::optional<TlsMode> TlsFromName(std::string_view name);
std::string_view PasswordName(PasswordSource source);  // "keyring", "netrc", "command"
std::optional<PasswordSource> PasswordFromName(std::string_view name);

// Empty when the settings can be written; otherwise what is wrong, as one line.
std::string CheckSettings(const ClientSettings& c);

// The configuration files' text (account "netmail"), no password in them.
std::string SmtpConfigText(const ClientSettings& c);
std::string PopConfigText(const ClientSettings& c);
// Lines telling the user how to give msmtp and mpop the password.
std::string PasswordHelp(const ClientSettings& c);

// Reads nm.cfg, msmtp.cfg and mpop.cfg of the current folder; missing files keep defaults.
ClientSettings LoadClientSettings(const FileSystem& fs);
// Writes the three files of the current folder, each under a temporary name renamed into
// place; msmtp.cfg and mpop.cfg with mode 600. Fails (Failure) when a file cannot be written.
void SaveClientSettings(FileSystem& fs, const ClientSettings& c);

}  // namespace postrix
