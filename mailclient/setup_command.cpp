#include "mailclient/setup_command.h"

#include <charconv>
#include <functional>
#include <map>

namespace postrix {
namespace {

using Setter = std::function<std::string(ClientSettings&, const std::string&)>;

std::string SetPort(int& port, const std::string& v) {
  int n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0 || n > 65535) {
    return "not a port number: " + v;
  }
  port = n;
  return "";
}

std::string SetTls(TlsMode& mode, const std::string& v) {
  auto m = TlsFromName(v);
  if (!m) return "TLS mode must be starttls, tls or plain: " + v;
  mode = *m;
  return "";
}

const std::map<std::string, Setter, std::less<>>& Setters() {
  static const std::map<std::string, Setter, std::less<>> setters = {
      {"address",
       [](ClientSettings& c, const std::string& v) {
         c.address = v;
         return "";
       }},
      {"smtp-host",
       [](ClientSettings& c, const std::string& v) {
         c.smtp.host = v;
         return "";
       }},
      {"smtp-port",
       [](ClientSettings& c, const std::string& v) { return SetPort(c.smtp.port, v); }},
      {"smtp-tls", [](ClientSettings& c, const std::string& v) { return SetTls(c.smtp.tls, v); }},
      {"smtp-login",
       [](ClientSettings& c, const std::string& v) {
         c.smtp.login = v;
         return "";
       }},
      {"pop-host",
       [](ClientSettings& c, const std::string& v) {
         c.pop.host = v;
         return "";
       }},
      {"pop-port", [](ClientSettings& c, const std::string& v) { return SetPort(c.pop.port, v); }},
      {"pop-tls", [](ClientSettings& c, const std::string& v) { return SetTls(c.pop.tls, v); }},
      {"pop-login",
       [](ClientSettings& c, const std::string& v) {
         c.pop.login = v;
         return "";
       }},
      {"delete-after-fetch",
       [](ClientSettings& c, const std::string& v) -> std::string {
         if (v != "yes" && v != "no") return "delete-after-fetch must be yes or no: " + v;
         c.delete_after_fetch = v == "yes";
         return "";
       }},
      {"password",
       [](ClientSettings& c, const std::string& v) -> std::string {
         auto s = PasswordFromName(v);
         // The value may be a password typed by mistake: it is not repeated.
         if (!s) return "--password takes keyring, netrc or command (never the password)";
         c.password = *s;
         return "";
       }},
      {"password-command",
       [](ClientSettings& c, const std::string& v) {
         c.password_command = v;
         c.password = PasswordSource::kCommand;
         return "";
       }},
      {"timeout",
       [](ClientSettings& c, const std::string& v) -> std::string {
         int n = 0;
         auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxTimeout) {
           return "--timeout takes seconds from 1 to " + std::to_string(kMaxTimeout) + ": " + v;
         }
         c.timeout = n;
         return "";
       }},
      {"trust-file",
       [](ClientSettings& c, const std::string& v) {
         c.trust_file = v;
         return "";
       }},
      {"inbox",
       [](ClientSettings& c, const std::string& v) {
         c.inbox = v;
         return "";
       }},
      {"outbox",
       [](ClientSettings& c, const std::string& v) {
         c.outbox = v;
         return "";
       }},
  };
  return setters;
}

std::string PortText(int port, int usual) {
  return port == 0 ? std::to_string(usual) + " (usual)" : std::to_string(port);
}

}  // namespace

std::string SetupUsage() {
  return "usage: nmsetup.exe                 the setup form (needs a terminal)\n"
         "       nmsetup.exe --show          print the settings\n"
         "       nmsetup.exe OPTION=VALUE... change settings and write nm.cfg, msmtp.cfg, "
         "mpop.cfg\n"
         "options:\n"
         "  --address=NAME@DOMAIN        the mailbox's e-mail address\n"
         "  --smtp-host=HOST --smtp-port=N --smtp-tls=starttls|tls|plain --smtp-login=NAME\n"
         "  --pop-host=HOST  --pop-port=N  --pop-tls=starttls|tls|plain  --pop-login=NAME\n"
         "  --delete-after-fetch=yes|no  remove fetched mail from the POP3 server\n"
         "  --password=keyring|netrc|command   where msmtp and mpop get the password\n"
         "  --password-command=COMMAND   a command that prints the password\n"
         "  --trust-file=FILE            CA certificates to trust (default: the system's)\n"
         "  --timeout=SECONDS            give up on a server silent that long (default 180)\n"
         "  --inbox=FOLDER --outbox=FOLDER   mail folders, relative to this folder\n"
         "Port 0 means the usual port. No option takes a password: see --show after "
         "setting up.\n";
}

std::string ApplySetupWords(const std::vector<std::string>& words, ClientSettings& c,
                            SetupRequest& request) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    if (word == "--help" || word == "-h") {
      request.help = true;
      continue;
    }
    if (word == "--show") {
      request.show = true;
      continue;
    }
    if (word.rfind("--", 0) != 0) return "unknown word: " + word + " (see --help)";
    std::string key = word.substr(2), value;
    std::size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (i + 1 < words.size()) {
      value = words[++i];
    } else {
      return "--" + key + " needs a value";
    }
    auto it = Setters().find(key);
    if (it == Setters().end()) return "unknown option: --" + key + " (see --help)";
    if (std::string err = it->second(c, value); !err.empty()) return err;
    request.changes = true;
  }
  return "";
}

std::string DescribeSettings(const ClientSettings& c) {
  std::string t;
  t += "address " + c.address + "\n";
  t += "smtp-host " + c.smtp.host + "\n";
  t += "smtp-port " + PortText(c.smtp.port, SmtpPort(c.smtp)) + "\n";
  t += "smtp-tls " + std::string(TlsName(c.smtp.tls)) + "\n";
  t += "smtp-login " + LoginOf(c.smtp, c) + "\n";
  t += "pop-host " + c.pop.host + "\n";
  t += "pop-port " + PortText(c.pop.port, PopPort(c.pop)) + "\n";
  t += "pop-tls " + std::string(TlsName(c.pop.tls)) + "\n";
  t += "pop-login " + LoginOf(c.pop, c) + "\n";
  t += std::string("delete-after-fetch ") + (c.delete_after_fetch ? "yes" : "no") + "\n";
  t += "password " + std::string(PasswordName(c.password)) + "\n";
  if (c.password == PasswordSource::kCommand) t += "password-command " + c.password_command + "\n";
  t += "trust-file " + (c.trust_file.empty() ? std::string("(the system's)") : c.trust_file) + "\n";
  t += "timeout " + std::to_string(c.timeout) + "\n";
  t += "inbox " + c.inbox + "\n";
  t += "outbox " + c.outbox + "\n";
  return t;
}

}  // namespace postrix
