// The e-mail client's settings and the files that hold them.
//
// msmtp.cfg and mpop.cfg are written by us in a fixed form and read back the same way (the
// form of msmtp's and mpop's own configuration: "key value" lines, a value with blanks in
// double quotes). getmail.cfg is getmail's rc file ("key = value" lines in sections). A user
// who edits them by hand keeps what the reader understands; lines it does not know are lost at
// the next save, which the files' head comment says.
//
// Values go into those files as data: text with a control character, a double quote or a
// backslash is refused (CheckSettings), so a value can neither end its line nor change what
// msmtp parses, nor leave the double-quoted Python strings that getmail evaluates in its
// tuples. The keyring look-up is a shell command that msmtp runs; host and login go into it in
// single quotes, and a single quote in them is refused. getmail runs its commands without a
// shell: the keyring look-up as its words, the user's command through /bin/sh -c.
#include "mailclient/client_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "shell/nm_config.h"

namespace postrix {
namespace {

constexpr std::string_view kAccount = "netmail";

bool HasUnsafeChar(std::string_view s, std::string_view also = "") {
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '"' || c == '\\') return true;
    if (also.find(c) != std::string_view::npos) return true;
  }
  return false;
}

std::string Quote(std::string_view v) {
  if (!v.empty() && v.find(' ') == std::string_view::npos) return std::string(v);
  return "\"" + std::string(v) + "\"";
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The value of a "key value" line; double quotes around it removed.
std::string_view Unquote(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && (IsBlank(v.back()) || v.back() == '\r')) v.remove_suffix(1);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

std::string KeyringCommand(const ServerSettings& s, const ClientSettings& c,
                           std::string_view service) {
  return "secret-tool lookup host '" + s.host + "' service " + std::string(service) + " user '" +
         LoginOf(s, c) + "'";
}

std::string AuthLine(const ServerSettings& s, const ClientSettings& c, std::string_view service) {
  if (c.auth == AuthMethod::kOAuth2) return "auth " + std::string(MechanismName(c.oauth_mechanism));
  // Without TLS msmtp and mpop send no password unless a plain-text method is named: the user
  // who asked for no encryption has asked for that too.
  if (s.tls == TlsMode::kPlain) return service == "smtp" ? "auth plain" : "auth user";
  return "auth on";
}

std::string CommonLines(const ServerSettings& s, const ClientSettings& c, int port,
                        std::string_view service) {
  std::string t;
  t += "host " + Quote(s.host) + "\n";
  t += "port " + std::to_string(port) + "\n";
  t += "timeout " + std::to_string(c.timeout) + "\n";
  t += std::string("tls ") + (s.tls == TlsMode::kPlain ? "off" : "on") + "\n";
  if (s.tls != TlsMode::kPlain) {
    t += std::string("tls_starttls ") + (s.tls == TlsMode::kStartTls ? "on" : "off") + "\n";
    t += "tls_certcheck on\n";
    t += "tls_trust_file " + (c.trust_file.empty() ? std::string("system") : Quote(c.trust_file)) +
         "\n";
  }
  t += AuthLine(s, c, service) + "\n";
  t += "user " + Quote(LoginOf(s, c)) + "\n";
  if (c.auth == AuthMethod::kOAuth2) {
    // The token is printed afresh for each run; it is never written anywhere.
    t += "passwordeval \"" + c.token_command + "\"\n";
    return t;
  }
  switch (c.password) {
    case PasswordSource::kKeyring:
      t += "passwordeval \"" + KeyringCommand(s, c, service) + "\"\n";
      break;
    case PasswordSource::kCommand:
      t += "passwordeval \"" + c.password_command + "\"\n";
      break;
    case PasswordSource::kNetrc:
      t += "# No password line: the password comes from ~/.netrc.\n";
      break;
  }
  return t;
}

std::string Comment(std::string_view what, std::string_view account = " (account \"netmail\")") {
  return "# " + std::string(what) + " of NetMail DOS, written by NMSETUP.EXE" +
         std::string(account) +
         ".\n"
         "# NMSETUP rewrites this file: lines it does not know are lost then.\n"
         "# It holds no password.\n";
}

std::string Head(std::string_view what) {
  return Comment(what) + "account " + std::string(kAccount) + "\n";
}

// A Python string literal for getmail's tuples; CheckSettings keeps quotes and backslashes out.
std::string PyString(std::string_view v) {
  return "\"" + std::string(v) + "\"";
}

// How getmail hands each fetched mail over: written whole under spool\tmp\, flushed to disk,
// then renamed into spool\new\, where the connection script takes it into the inbox as it
// does mpop's. getmail runs it with the client's folder current and records the mail as
// fetched only after it exited 0. (getmail's own Maildir delivery refuses to run as root.)
// getmail expands $NAME from the environment in these words: only $$, $1 and $2 are used.
constexpr std::string_view kDeliveryScript =
    "umask 077 && set -- spool/tmp/imap.$$ spool/new/`date +%s.%N`.$$.imap && "
    "cat >\"$1\" && sync \"$1\" && mv -f \"$1\" \"$2\"";

// getmail's password_command: the words of a command run without a shell.
std::string ImapPasswordCommand(const ClientSettings& c) {
  auto sh = [](std::string_view command) {
    return "(\"/bin/sh\", \"-c\", " + PyString(command) + ")";
  };
  if (c.auth == AuthMethod::kOAuth2) return sh(c.token_command);
  if (c.password == PasswordSource::kCommand) return sh(c.password_command);
  return "(\"secret-tool\", \"lookup\", \"host\", " + PyString(c.imap.host) +
         ", \"service\", \"imap\", \"user\", " + PyString(LoginOf(c.imap, c)) + ")";
}

// A configuration file we wrote, read once: whether it is there, and its keys and values in
// the order of its lines (views into its text, so the file stays where it was made).
class ConfigFile {
 public:
  ConfigFile(const FileSystem& fs, std::string_view name) {
    if (!fs.IsFile(name)) return;
    present_ = true;
    text_ = fs.ReadAll(name);
    const bool getmail = name == kImapConfigName;
    const std::string_view text = text_;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t line_end = text.find('\n', pos);
      const std::string_view line =
          text.substr(pos, line_end == std::string_view::npos ? line_end : line_end - pos);
      pos = line_end == std::string_view::npos ? text.size() : line_end + 1;
      std::size_t start = 0;
      while (start < line.size() && IsBlank(line[start])) ++start;
      if (start == line.size() || line[start] == '#' || line[start] == '[') continue;
      std::size_t end = start;
      while (end < line.size() && !IsBlank(line[end]) && line[end] != '=') ++end;
      std::string_view value = line.substr(end);
      std::size_t v = 0;
      while (v < value.size() && IsBlank(value[v])) ++v;
      // getmail's "key = value"; in msmtp's and mpop's "key value" an "=" is the value's own.
      if (getmail && v < value.size() && value[v] == '=') value.remove_prefix(v + 1);
      pairs_.emplace_back(line.substr(start, end - start), Unquote(value));
    }
  }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  bool present() const { return present_; }
  const std::vector<std::pair<std::string_view, std::string_view>>& pairs() const { return pairs_; }

 private:
  bool present_ = false;
  std::string text_;
  std::vector<std::pair<std::string_view, std::string_view>> pairs_;
};

// A number as std::atoi reads it.
int Number(std::string_view value) {
  return std::atoi(std::string(value).c_str());
}

// What a server's file says besides the server itself.
struct ServerExtras {
  std::string eval;  // the passwordeval text (empty when there is none)
  std::string auth;  // the auth line's value
};

// Reads one server's lines of msmtp.cfg or mpop.cfg.
ServerExtras ReadServer(const ConfigFile& file, ServerSettings& s, bool& delete_after_fetch) {
  ServerExtras extras;
  bool tls = true, starttls = true;
  for (const auto& [key, value] : file.pairs()) {
    if (key == "host") s.host = value;
    if (key == "port") s.port = Number(value);
    if (key == "tls") tls = value != "off";
    if (key == "tls_starttls") starttls = value != "off";
    if (key == "user") s.login = value;
    if (key == "passwordeval") extras.eval = value;
    if (key == "auth") extras.auth = value;
    if (key == "keep") delete_after_fetch = value == "off";
  }
  s.tls = !tls ? TlsMode::kPlain : starttls ? TlsMode::kStartTls : TlsMode::kTls;
  return extras;
}

// The first string of a Python tuple as getmail.cfg holds it: ("INBOX",) gives INBOX.
std::string FirstOfTuple(std::string_view v) {
  std::size_t open = v.find('"');
  std::size_t close = open == std::string_view::npos ? open : v.find('"', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(v.substr(open + 1, close - open - 1));
}

// Reads the IMAP server's lines of getmail.cfg.
void ReadImap(const ConfigFile& file, ClientSettings& c) {
  for (const auto& [key, value] : file.pairs()) {
    // [destination] has a type too: only the retriever's names the protocol.
    if (key == "type" && value.find("IMAP") != std::string_view::npos) {
      c.imap.tls = value.find("SSL") != std::string_view::npos ? TlsMode::kTls : TlsMode::kPlain;
    }
    if (key == "server") c.imap.host = value;
    if (key == "port") c.imap.port = Number(value);
    if (key == "username") c.imap.login = value;
    if (key == "mailboxes") c.imap_folder = FirstOfTuple(value);
    if (key == "delete") c.delete_after_fetch = value == "true";
  }
}

std::string TrustFileOf(const ConfigFile& file) {
  for (const auto& [key, value] : file.pairs()) {
    if (key == "tls_trust_file" && value != "system") return std::string(value);
  }
  return "";
}

// The timeout line's seconds; files written before it had one get the default.
int TimeoutOf(const ConfigFile& file) {
  for (const auto& [key, value] : file.pairs()) {
    if (key != "timeout") continue;
    int n = Number(value);
    if (n > 0 && n <= kMaxTimeout) return n;
  }
  return kDefaultTimeout;
}

// Writes `bytes` to `name` in the current folder through a temporary file renamed into place.
// A file held in memory (FileSystem::KeepInMemory) is written there, whole at once.
void WriteWhole(FileSystem& fs, std::string_view name, std::string_view bytes, mode_t mode) {
  if (fs.HeldInMemory(name)) {
    fs.WriteAll(name, bytes);
    return;
  }
  std::string target = fs.Resolve(name);
  std::string temp = target + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) FailErrno(errno, "create " + temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      FailErrno(err, "write " + temp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0 ||
      ::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    FailErrno(err, "write " + target);
  }
}

}  // namespace

int SmtpPort(const ServerSettings& s) {
  if (s.port > 0) return s.port;
  return s.tls == TlsMode::kTls ? 465 : s.tls == TlsMode::kStartTls ? 587 : 25;
}

int PopPort(const ServerSettings& s) {
  if (s.port > 0) return s.port;
  return s.tls == TlsMode::kTls ? 995 : 110;
}

int ImapPort(const ServerSettings& s) {
  if (s.port > 0) return s.port;
  return s.tls == TlsMode::kTls ? 993 : 143;
}

std::string LoginOf(const ServerSettings& s, const ClientSettings& c) {
  if (!s.login.empty()) return s.login;
  if (s.login_rule == LoginRule::kAddress) return c.address;
  return c.address.substr(0, c.address.find('@'));
}

std::string_view TlsName(TlsMode mode) {
  switch (mode) {
    case TlsMode::kStartTls:
      return "starttls";
    case TlsMode::kTls:
      return "tls";
    case TlsMode::kPlain:
      return "plain";
  }
  return "starttls";
}

std::optional<TlsMode> TlsFromName(std::string_view name) {
  for (TlsMode m : {TlsMode::kStartTls, TlsMode::kTls, TlsMode::kPlain}) {
    if (name == TlsName(m)) return m;
  }
  return std::nullopt;
}

std::string_view PasswordName(PasswordSource source) {
  switch (source) {
    case PasswordSource::kKeyring:
      return "keyring";
    case PasswordSource::kNetrc:
      return "netrc";
    case PasswordSource::kCommand:
      return "command";
  }
  return "keyring";
}

std::optional<PasswordSource> PasswordFromName(std::string_view name) {
  for (PasswordSource s :
       {PasswordSource::kKeyring, PasswordSource::kNetrc, PasswordSource::kCommand}) {
    if (name == PasswordName(s)) return s;
  }
  return std::nullopt;
}

std::string_view FetchName(FetchProtocol p) {
  return p == FetchProtocol::kImap ? "imap" : "pop3";
}

std::optional<FetchProtocol> FetchFromName(std::string_view name) {
  for (FetchProtocol p : {FetchProtocol::kPop3, FetchProtocol::kImap}) {
    if (name == FetchName(p)) return p;
  }
  return std::nullopt;
}

std::string_view AuthName(AuthMethod a) {
  return a == AuthMethod::kOAuth2 ? "oauth2" : "password";
}

std::optional<AuthMethod> AuthFromName(std::string_view name) {
  for (AuthMethod a : {AuthMethod::kPassword, AuthMethod::kOAuth2}) {
    if (name == AuthName(a)) return a;
  }
  return std::nullopt;
}

std::string_view MechanismName(OAuthMechanism m) {
  return m == OAuthMechanism::kOAuthBearer ? "oauthbearer" : "xoauth2";
}

std::optional<OAuthMechanism> MechanismFromName(std::string_view name) {
  for (OAuthMechanism m : {OAuthMechanism::kXOAuth2, OAuthMechanism::kOAuthBearer}) {
    if (name == MechanismName(m)) return m;
  }
  return std::nullopt;
}

std::string CheckSettings(const ClientSettings& c) {
  std::size_t at = c.address.find('@');
  if (c.address.empty() || at == 0 || at == std::string::npos || at + 1 == c.address.size() ||
      HasUnsafeChar(c.address, " '<>") ||
      c.address.find_first_of("@,", at + 1) != std::string::npos) {
    return "The e-mail address must have the form name@domain";
  }
  if (at > static_cast<std::size_t>(kNmUserSize - 1)) {
    return "The e-mail address's name is longer than nm.cfg holds (" +
           std::to_string(kNmUserSize - 1) + " characters)";
  }
  if (c.address.size() - at - 1 > static_cast<std::size_t>(kNmDomainSize - 1)) {
    return "The e-mail address's domain is longer than nm.cfg holds (" +
           std::to_string(kNmDomainSize - 1) + " characters)";
  }
  const bool imap = c.fetch == FetchProtocol::kImap;
  for (const auto& [name, s] :
       {std::pair{"SMTP", &c.smtp}, std::pair{imap ? "IMAP" : "POP3", imap ? &c.imap : &c.pop}}) {
    if (s->host.empty() || HasUnsafeChar(s->host, " '")) {
      return std::string("The ") + name + " server needs a host name (no blanks or quotes)";
    }
    if (s->port < 0 || s->port > 65535) return std::string("The ") + name + " port is not a port";
    if (HasUnsafeChar(s->login, " '")) {
      return std::string("The ") + name + " login must not hold blanks or quotes";
    }
  }
  if (imap) {
    // getmail6 (6.18) speaks IMAP over implicit TLS or unencrypted, without STARTTLS.
    if (c.imap.tls == TlsMode::kStartTls) {
      return "getmail has no STARTTLS for IMAP: choose tls (port 993), or plain";
    }
    if (c.imap_folder.empty() || HasUnsafeChar(c.imap_folder)) {
      return "The IMAP folder needs a name without quotes or backslashes";
    }
  }
  if (c.auth == AuthMethod::kOAuth2) {
    if (c.token_command.empty() || HasUnsafeChar(c.token_command)) {
      return "The token command is empty or has a quote or a backslash";
    }
  } else if (c.password == PasswordSource::kCommand &&
             (c.password_command.empty() || HasUnsafeChar(c.password_command))) {
    return "The password command is empty or has a quote or a backslash";
  } else if (imap && c.password == PasswordSource::kNetrc) {
    return "getmail does not read ~/.netrc: for IMAP choose the keyring or a command";
  }
  if (HasUnsafeChar(c.trust_file)) return "The trust file name must not hold quotes";
  if (c.timeout < 1 || c.timeout > kMaxTimeout) {
    return "The timeout is a number of seconds from 1 to " + std::to_string(kMaxTimeout);
  }
  for (const auto& [name, folder, size] : {std::tuple{"inbox", &c.inbox, kNmInboxSize},
                                           std::tuple{"outbox", &c.outbox, kNmOutboxSize}}) {
    if (std::string why = CheckNmFolder(*folder, size); !why.empty()) {
      return std::string("The ") + name + " folder " + why;
    }
  }
  return "";
}

std::string CheckTrustFile(const ClientSettings& c) {
  if (c.trust_file.empty()) return "";
  if (::access(c.trust_file.c_str(), R_OK) == 0) return "";
  return "The trust file " + c.trust_file + " cannot be read (" + std::strerror(errno) + ")";
}

std::string SmtpConfigText(const ClientSettings& c) {
  std::string t = Head("Sending (msmtp)");
  t += CommonLines(c.smtp, c, SmtpPort(c.smtp), "smtp");
  t += "from " + c.address + "\n";
  return t;
}

std::string PopConfigText(const ClientSettings& c) {
  std::string t = Head("Fetching (mpop)");
  t += CommonLines(c.pop, c, PopPort(c.pop), "pop3");
  t += std::string("keep ") + (c.delete_after_fetch ? "off" : "on") + "\n";
  return t;
}

std::string ImapConfigText(const ClientSettings& c) {
  const std::string trust = c.trust_file.empty() ? std::string(kSystemTrustFile) : c.trust_file;
  std::string t = Comment("Fetching over IMAP (getmail)", "");
  t += "[retriever]\n";
  t += std::string("type = ") +
       (c.imap.tls == TlsMode::kPlain ? "SimpleIMAPRetriever" : "SimpleIMAPSSLRetriever") + "\n";
  t += "server = " + c.imap.host + "\n";
  t += "port = " + std::to_string(ImapPort(c.imap)) + "\n";
  t += "username = " + LoginOf(c.imap, c) + "\n";
  t += "password_command = " + ImapPasswordCommand(c) + "\n";
  t += std::string("use_xoauth2 = ") + (c.auth == AuthMethod::kOAuth2 ? "true" : "false") + "\n";
  // getmail checks the certificate and the host name only against a file of CAs it is given.
  if (c.imap.tls != TlsMode::kPlain) t += "ca_certs = " + trust + "\n";
  t += "mailboxes = (" + PyString(c.imap_folder) + ",)\n";
  t += "record_mailbox = false\n";  // no header of getmail's own: the mail as mpop gives it
  t += "timeout = " + std::to_string(c.timeout) + "\n";
  t += "\n[destination]\n";
  t += "type = MDA_external\n";
  t += "path = /bin/sh\n";
  t += "arguments = (\"-c\", '" + std::string(kDeliveryScript) + "')\n";
  // The command is our own delivery above, run as the user who runs getmail.
  t += "allow_root_commands = true\n";
  t += "\n[options]\n";
  t += "verbose = 0\n";
  t += "read_all = false\n";
  t += std::string("delete = ") + (c.delete_after_fetch ? "true" : "false") + "\n";
  t += "delivered_to = false\n";
  t += "received = false\n";
  // A line per mail as it is delivered: the connection script completes getmail's record of
  // fetched mail from it after a run that was cut off before getmail wrote the record.
  t += "message_log = getmail.log\n";
  return t;
}

std::string PasswordHelp(const ClientSettings& c) {
  const bool imap = c.fetch == FetchProtocol::kImap;
  const ServerSettings& in = imap ? c.imap : c.pop;
  const std::string in_name = imap ? "IMAP" : "POP3";
  const std::string in_service = imap ? "imap" : "pop3";
  std::string smtp_login = LoginOf(c.smtp, c), pop_login = LoginOf(in, c);
  if (c.auth == AuthMethod::kOAuth2) {
    return "msmtp and " + std::string(imap ? "getmail" : "mpop") +
           " run this command for an OAuth2 access token\n(" +
           std::string(MechanismName(c.oauth_mechanism)) + (imap ? "; getmail: xoauth2" : "") +
           "):\n  " + c.token_command + "\n";
  }
  switch (c.password) {
    case PasswordSource::kKeyring:
      return "The passwords come from the keyring. Store them once with:\n"
             "  secret-tool store --label='NetMail DOS SMTP' \\\n"
             "      host " +
             c.smtp.host + " service smtp user " + smtp_login +
             "\n"
             "  secret-tool store --label='NetMail DOS " +
             in_name +
             "' \\\n"
             "      host " +
             in.host + " service " + in_service + " user " + pop_login +
             "\n"
             "(Debian package libsecret-tools; it asks for the password.)\n";
    case PasswordSource::kNetrc:
      return "The passwords come from ~/.netrc (chmod 600 ~/.netrc), one line each:\n"
             "  machine " +
             c.smtp.host + " login " + smtp_login +
             " password ...\n"
             "  machine " +
             in.host + " login " + pop_login + " password ...\n";
    case PasswordSource::kCommand:
      return "msmtp and " + std::string(imap ? "getmail" : "mpop") +
             " run this command and read the password it prints:\n"
             "  " +
             c.password_command + "\n";
  }
  return "";
}

ClientSettings LoadClientSettings(const FileSystem& fs) {
  ClientSettings c;
  if (fs.IsFile(kNmConfigName)) {
    NmFields f = ParseNmConfig(fs.ReadAll(kNmConfigName));
    c.address = f.domain.empty() ? f.user : f.user + "@" + f.domain;
    if (!f.inbox.empty()) c.inbox = f.inbox;
    if (!f.outbox.empty()) c.outbox = f.outbox;
  }
  // Each file is read once, and only what it holds is looked at after that.
  const ConfigFile smtp_file(fs, kSmtpConfigName);
  const ConfigFile pop_file(fs, kPopConfigName);
  const ConfigFile imap_file(fs, kImapConfigName);
  bool keep_unused = false;
  ServerExtras smtp = ReadServer(smtp_file, c.smtp, keep_unused);
  ReadServer(pop_file, c.pop, c.delete_after_fetch);
  if (imap_file.present()) {
    c.fetch = FetchProtocol::kImap;
    ReadImap(imap_file, c);
  }
  // Each file whose server is reached over TLS names the trust file (a file without TLS has no
  // use for one, and none is written there).
  if (c.smtp.tls != TlsMode::kPlain) c.trust_file = TrustFileOf(smtp_file);
  if (c.trust_file.empty() && c.fetch == FetchProtocol::kPop3 && c.pop.tls != TlsMode::kPlain) {
    c.trust_file = TrustFileOf(pop_file);
  }
  if (c.trust_file.empty() && c.fetch == FetchProtocol::kImap && c.imap.tls != TlsMode::kPlain) {
    for (const auto& [key, value] : imap_file.pairs()) {
      if (key == "ca_certs" && value != kSystemTrustFile) c.trust_file = value;
    }
  }
  c.timeout = TimeoutOf(smtp_file);
  bool written = smtp_file.present();
  if (auto m = MechanismFromName(smtp.auth); written && m) {
    c.auth = AuthMethod::kOAuth2;
    c.oauth_mechanism = *m;
    c.token_command = smtp.eval;
  } else if (written && smtp.eval.empty()) {
    c.password = PasswordSource::kNetrc;
  } else if (written && smtp.eval.rfind("secret-tool lookup ", 0) != 0) {
    c.password = PasswordSource::kCommand;
    c.password_command = smtp.eval;
  }
  // A login that the address gives is shown empty, as it was entered, with its rule.
  for (ServerSettings* s : {&c.smtp, &c.pop, &c.imap}) {
    if (s->login.empty()) continue;
    if (s->login == c.address) {
      s->login.clear();
      s->login_rule = LoginRule::kAddress;
    } else if (s->login == LoginOf(ServerSettings{}, c)) {
      s->login.clear();
    }
  }
  // A port equal to the usual one is shown as 0 ("the usual port").
  if (c.smtp.port == SmtpPort({"", 0, c.smtp.tls, ""})) c.smtp.port = 0;
  if (c.pop.port == PopPort({"", 0, c.pop.tls, ""})) c.pop.port = 0;
  if (c.imap.port == ImapPort({"", 0, c.imap.tls, ""})) c.imap.port = 0;
  return c;
}

void SaveClientSettings(FileSystem& fs, const ClientSettings& c) {
  std::size_t at = c.address.find('@');
  std::string user = c.address.substr(0, at);
  std::string domain = at == std::string::npos ? "" : c.address.substr(at + 1);
  WriteWhole(fs, kSmtpConfigName, SmtpConfigText(c), 0600);
  // The chosen fetcher's file first, then the other one goes: the connection script fetches
  // with whichever it finds, getmail's first.
  if (c.fetch == FetchProtocol::kImap) {
    WriteWhole(fs, kImapConfigName, ImapConfigText(c), 0600);
    if (fs.IsFile(kPopConfigName)) fs.Delete(kPopConfigName);
  } else {
    WriteWhole(fs, kPopConfigName, PopConfigText(c), 0600);
    if (fs.IsFile(kImapConfigName)) fs.Delete(kImapConfigName);
  }
  WriteWhole(fs, kNmConfigName, MakeNmConfig(domain, c.inbox, c.outbox, user), 0644);
}

}  // namespace postrix
