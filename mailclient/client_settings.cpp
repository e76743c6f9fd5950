// The e-mail client's settings and the files that hold them.
//
// msmtp.cfg and mpop.cfg are written by us in a fixed form and read back the same way (the
// form of msmtp's and mpop's own configuration: "key value" lines, a value with blanks in
// double quotes). A user who edits them by hand keeps what the reader understands; lines it
// does not know are lost at the next save, which the files' head comment says.
//
// Values go into those files as data: text with a control character, a double quote or a
// backslash is refused (CheckSettings), so a value can neither end its line nor change what
// msmtp parses. The keyring look-up is a shell command that msmtp runs; host and login go into
// it in single quotes, and a single quote in them is refused.
#include "mailclient/client_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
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

// The value of a "key value" line; double quotes around it removed.
std::string Unquote(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) {
    v.remove_suffix(1);
  }
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string KeyringCommand(const ServerSettings& s, const ClientSettings& c,
                           std::string_view service) {
  return "secret-tool lookup host '" + s.host + "' service " + std::string(service) + " user '" +
         LoginOf(s, c) + "'";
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
  // Without TLS msmtp and mpop send no password unless a plain-text method is named: the user
  // who asked for no encryption has asked for that too.
  if (s.tls == TlsMode::kPlain) {
    t += service == "smtp" ? "auth plain\n" : "auth user\n";
  } else {
    t += "auth on\n";
  }
  t += "user " + Quote(LoginOf(s, c)) + "\n";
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

std::string Head(std::string_view what) {
  return "# " + std::string(what) +
         " of NetMail DOS, written by NMSETUP.EXE (account \"netmail\").\n"
         "# NMSETUP rewrites this file: lines it does not know are lost then.\n"
         "# It holds no password.\n"
         "account " +
         std::string(kAccount) + "\n";
}

// Keys and values of a configuration file we wrote.
std::vector<std::pair<std::string, std::string>> ReadPairs(const FileSystem& fs,
                                                           std::string_view name) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!fs.IsFile(name)) return pairs;
  std::istringstream in(fs.ReadAll(name));
  std::string line;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t end = line.find_first_of(" \t", start);
    std::string key = line.substr(start, end - start);
    pairs.emplace_back(key, end == std::string::npos ? "" : Unquote(line.substr(end)));
  }
  return pairs;
}

// Reads one server's lines; answers the passwordeval text (empty when there is none).
std::string ReadServer(const FileSystem& fs, std::string_view name, ServerSettings& s,
                       bool& delete_after_fetch) {
  std::string eval;
  bool tls = true, starttls = true;
  for (const auto& [key, value] : ReadPairs(fs, name)) {
    if (key == "host") s.host = value;
    if (key == "port") s.port = std::atoi(value.c_str());
    if (key == "tls") tls = value != "off";
    if (key == "tls_starttls") starttls = value != "off";
    if (key == "user") s.login = value;
    if (key == "passwordeval") eval = value;
    if (key == "keep") delete_after_fetch = value == "off";
  }
  s.tls = !tls ? TlsMode::kPlain : starttls ? TlsMode::kStartTls : TlsMode::kTls;
  return eval;
}

std::string TrustFileOf(const FileSystem& fs, std::string_view name) {
  for (const auto& [key, value] : ReadPairs(fs, name)) {
    if (key == "tls_trust_file" && value != "system") return value;
  }
  return "";
}

// The timeout line's seconds; files written before it had one get the default.
int TimeoutOf(const FileSystem& fs, std::string_view name) {
  for (const auto& [key, value] : ReadPairs(fs, name)) {
    if (key != "timeout") continue;
    int n = std::atoi(value.c_str());
    if (n > 0 && n <= kMaxTimeout) return n;
  }
  return kDefaultTimeout;
}

std::string Field(const std::string& bytes, int offset) {
  if (bytes.size() <= static_cast<std::size_t>(offset)) return "";
  std::string f = bytes.substr(offset, kNmFieldSize);
  return f.substr(0, f.find('\0'));
}

// Writes `bytes` to `name` in the current folder through a temporary file renamed into place.
void WriteWhole(FileSystem& fs, std::string_view name, std::string_view bytes, mode_t mode) {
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

std::string LoginOf(const ServerSettings& s, const ClientSettings& c) {
  if (!s.login.empty()) return s.login;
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

std::string CheckSettings(const ClientSettings& c) {
  std::size_t at = c.address.find('@');
  if (c.address.empty() || at == 0 || at == std::string::npos || at + 1 == c.address.size() ||
      HasUnsafeChar(c.address, " '<>")) {
    return "The e-mail address must have the form name@domain";
  }
  if (c.address.size() > kNmFieldSize - 1) return "The e-mail address is too long";
  for (const auto& [name, s] : {std::pair{"SMTP", &c.smtp}, std::pair{"POP3", &c.pop}}) {
    if (s->host.empty() || HasUnsafeChar(s->host, " '")) {
      return std::string("The ") + name + " server needs a host name (no blanks or quotes)";
    }
    if (s->port < 0 || s->port > 65535) return std::string("The ") + name + " port is not a port";
    if (HasUnsafeChar(s->login, " '")) {
      return std::string("The ") + name + " login must not hold blanks or quotes";
    }
  }
  if (c.password == PasswordSource::kCommand &&
      (c.password_command.empty() || HasUnsafeChar(c.password_command))) {
    return "The password command is empty or holds a double quote or a backslash";
  }
  if (HasUnsafeChar(c.trust_file)) return "The trust file name must not hold quotes";
  if (c.timeout < 1 || c.timeout > kMaxTimeout) {
    return "The timeout is a number of seconds from 1 to " + std::to_string(kMaxTimeout);
  }
  for (const std::string* f : {&c.inbox, &c.outbox}) {
    if (f->empty() || f->size() > kNmFieldSize - 1 || HasUnsafeChar(*f)) {
      return "The inbox and outbox folders need plain names";
    }
  }
  return "";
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

std::string PasswordHelp(const ClientSettings& c) {
  std::string smtp_login = LoginOf(c.smtp, c), pop_login = LoginOf(c.pop, c);
  switch (c.password) {
    case PasswordSource::kKeyring:
      return "The passwords come from the keyring. Store them once with:\n"
             "  secret-tool store --label='NetMail DOS SMTP' \\\n"
             "      host " +
             c.smtp.host + " service smtp user " + smtp_login +
             "\n"
             "  secret-tool store --label='NetMail DOS POP3' \\\n"
             "      host " +
             c.pop.host + " service pop3 user " + pop_login +
             "\n"
             "(Debian package libsecret-tools; it asks for the password.)\n";
    case PasswordSource::kNetrc:
      return "The passwords come from ~/.netrc (chmod 600 ~/.netrc), one line each:\n"
             "  machine " +
             c.smtp.host + " login " + smtp_login +
             " password ...\n"
             "  machine " +
             c.pop.host + " login " + pop_login + " password ...\n";
    case PasswordSource::kCommand:
      return "msmtp and mpop run this command and read the password it prints:\n"
             "  " +
             c.password_command + "\n";
  }
  return "";
}

ClientSettings LoadClientSettings(const FileSystem& fs) {
  ClientSettings c;
  if (fs.IsFile(kNmConfigName)) {
    std::string bytes = fs.ReadAll(kNmConfigName);
    std::string user = Field(bytes, kNmUserOffset), domain = Field(bytes, kNmDomainOffset);
    c.address = domain.empty() ? user : user + "@" + domain;
    if (std::string f = Field(bytes, kNmInboxOffset); !f.empty()) c.inbox = f;
    if (std::string f = Field(bytes, kNmOutboxOffset); !f.empty()) c.outbox = f;
  }
  bool keep_unused = false;
  std::string smtp_eval = ReadServer(fs, kSmtpConfigName, c.smtp, keep_unused);
  ReadServer(fs, kPopConfigName, c.pop, c.delete_after_fetch);
  c.trust_file = TrustFileOf(fs, kSmtpConfigName);
  c.timeout = TimeoutOf(fs, kSmtpConfigName);
  bool written = fs.IsFile(kSmtpConfigName);
  if (written && smtp_eval.empty()) {
    c.password = PasswordSource::kNetrc;
  } else if (written && smtp_eval.rfind("secret-tool lookup ", 0) != 0) {
    c.password = PasswordSource::kCommand;
    c.password_command = smtp_eval;
  }
  // A login equal to the address's local part is shown empty, as it was entered.
  for (ServerSettings* s : {&c.smtp, &c.pop}) {
    if (s->login == LoginOf(ServerSettings{}, c)) s->login.clear();
  }
  // A port equal to the usual one is shown as 0 ("the usual port").
  if (c.smtp.port == SmtpPort({"", 0, c.smtp.tls, ""})) c.smtp.port = 0;
  if (c.pop.port == PopPort({"", 0, c.pop.tls, ""})) c.pop.port = 0;
  return c;
}

void SaveClientSettings(FileSystem& fs, const ClientSettings& c) {
  std::size_t at = c.address.find('@');
  std::string user = c.address.substr(0, at);
  std::string domain = at == std::string::npos ? "" : c.address.substr(at + 1);
  WriteWhole(fs, kSmtpConfigName, SmtpConfigText(c), 0600);
  WriteWhole(fs, kPopConfigName, PopConfigText(c), 0600);
  WriteWhole(fs, kNmConfigName, MakeNmConfig(domain, c.inbox, c.outbox, user), 0644);
}

}  // namespace postrix
