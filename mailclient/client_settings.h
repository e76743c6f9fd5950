// The e-mail client's settings: the mailbox address and folders (nm.cfg), the SMTP server
// (msmtp.cfg) and the mailbox to fetch from: POP3 (mpop.cfg) or IMAP (getmail.cfg), all in the
// client's folder. The setup program edits them; the connection batch files run msmtp and mpop
// or getmail with those files. Only the chosen fetcher's file exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace postrix {

// How a connection is protected. STARTTLS and implicit TLS check the server's certificate.
enum class TlsMode { kStartTls, kTls, kPlain };
// Where msmtp, mpop and getmail get the password: we never store it ourselves.
enum class PasswordSource { kKeyring, kNetrc, kCommand };
// Which protocol fetches the mail: POP3 through mpop, IMAP through getmail6.
enum class FetchProtocol { kPop3, kImap };
// How the programs log in: a password, or an OAuth2 access token printed by a command.
enum class AuthMethod { kPassword, kOAuth2 };
// The SASL mechanism that carries the token (getmail6 knows XOAUTH2 only).
enum class OAuthMechanism { kXOAuth2, kOAuthBearer };
// What an empty login stands for: the address's name before the "@", or the whole address.
enum class LoginRule { kName, kAddress };

struct ServerSettings {
  std::string host;
  int port = 0;  // 0: the usual port of the protocol and TLS mode
  TlsMode tls = TlsMode::kStartTls;
  std::string login;  // empty: as `login_rule` says
  LoginRule login_rule = LoginRule::kName;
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
  ServerSettings imap{"", 0, TlsMode::kTls, "", LoginRule::kName};
  FetchProtocol fetch = FetchProtocol::kPop3;
  std::string imap_folder = "INBOX";
  bool delete_after_fetch = true;
  AuthMethod auth = AuthMethod::kPassword;
  OAuthMechanism oauth_mechanism = OAuthMechanism::kXOAuth2;
  std::string token_command;  // with AuthMethod::kOAuth2: prints the access token
  PasswordSource password = PasswordSource::kKeyring;
  std::string password_command;   // with PasswordSource::kCommand
  std::string trust_file;         // empty: the system's trust store
  int timeout = kDefaultTimeout;  // seconds, 1 to kMaxTimeout
};

inline constexpr std::string_view kSmtpConfigName = "msmtp.cfg";
inline constexpr std::string_view kPopConfigName = "mpop.cfg";
inline constexpr std::string_view kImapConfigName = "getmail.cfg";
// Where getmail finds CA certificates when no trust file is named: Debian's bundle
// (getmail checks a certificate only against a file it is given).
inline constexpr std::string_view kSystemTrustFile = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr std::string_view kNmConfigName = "nm.cfg";

// The port used when `port` is 0: 587/465/25 for SMTP, 110/995/110 for POP3, 143/993/143
// for IMAP.
int SmtpPort(const ServerSettings& s);
int PopPort(const ServerSettings& s);
int ImapPort(const ServerSettings& s);
// The login: `login`, or when it is empty the address up to its "@" (or the whole address).
std::string LoginOf(const ServerSettings& s, const ClientSettings& c);

// Text names of the choices, as the form and the command line spell them.
std::string_view TlsName(TlsMode mode);  // "starttls", "tls", "plain"
std::optional<TlsMode> TlsFromName(std::string_view name);
std::string_view PasswordName(PasswordSource source);  // "keyring", "netrc", "command"
std::optional<PasswordSource> PasswordFromName(std::string_view name);
std::string_view FetchName(FetchProtocol p);  // "pop3", "imap"
std::optional<FetchProtocol> FetchFromName(std::string_view name);
std::string_view AuthName(AuthMethod a);  // "password", "oauth2"
std::optional<AuthMethod> AuthFromName(std::string_view name);
std::string_view MechanismName(OAuthMechanism m);  // "xoauth2", "oauthbearer"
std::optional<OAuthMechanism> MechanismFromName(std::string_view name);

// Empty when the settings can be written; otherwise what is wrong, as one line.
std::string CheckSettings(const ClientSettings& c);
// Empty when the trust file is the system's or a file that can be read (looked up on the disk,
// relative to the current folder as msmtp, mpop and getmail look it up); otherwise why not. A
// trust file that is not there would fail every session of the client, each one retried.
std::string CheckTrustFile(const ClientSettings& c);

// The configuration files' text (account "netmail"), no password or token in them.
std::string SmtpConfigText(const ClientSettings& c);
std::string PopConfigText(const ClientSettings& c);
std::string ImapConfigText(const ClientSettings& c);
// Lines telling the user how to give the programs the password or the token.
std::string PasswordHelp(const ClientSettings& c);

// Reads nm.cfg, msmtp.cfg and mpop.cfg or getmail.cfg of the current folder; missing files
// keep defaults.
ClientSettings LoadClientSettings(const FileSystem& fs);
// Writes nm.cfg, msmtp.cfg and the chosen fetcher's file of the current folder (the other
// fetcher's file is removed), each under a temporary name renamed into place; all but nm.cfg
// with mode 600. Fails (Failure) when a file cannot be written.
void SaveClientSettings(FileSystem& fs, const ClientSettings& c);

}  // namespace postrix
