#include "mailclient/setup_command.h"

#include <charconv>
#include <functional>
#include <map>

#include "mailclient/provider_presets.h"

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

// A setter for a choice: `from_name` reads the value, `choices` names them in the error.
template <typename T, typename FromName>
std::string SetChoice(T& field, const std::string& v, FromName from_name, const char* option,
                      const char* choices) {
  auto m = from_name(v);
  if (!m) return std::string("--") + option + " takes " + choices + ": " + v;
  field = *m;
  return "";
}

std::string ProviderNames() {
  std::string names;
  for (const ProviderPreset& p : ProviderPresets())
    names += (names.empty() ? "" : "|") + std::string(p.name);
  return names;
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
      {"fetch",
       [](ClientSettings& c, const std::string& v) {
         return SetChoice(c.fetch, v, FetchFromName, "fetch", "pop3 or imap");
       }},
      {"imap-host",
       [](ClientSettings& c, const std::string& v) {
         c.imap.host = v;
         return "";
       }},
      {"imap-port",
       [](ClientSettings& c, const std::string& v) { return SetPort(c.imap.port, v); }},
      {"imap-tls", [](ClientSettings& c, const std::string& v) { return SetTls(c.imap.tls, v); }},
      {"imap-login",
       [](ClientSettings& c, const std::string& v) {
         c.imap.login = v;
         return "";
       }},
      {"imap-folder",
       [](ClientSettings& c, const std::string& v) {
         c.imap_folder = v;
         return "";
       }},
      {"auth",
       [](ClientSettings& c, const std::string& v) -> std::string {
         auto a = AuthFromName(v);
         // As with --password, the value may be a password typed by mistake.
         if (!a) return "--auth takes password or oauth2 (never the password)";
         c.auth = *a;
         return "";
       }},
      {"oauth-mechanism",
       [](ClientSettings& c, const std::string& v) {
         return SetChoice(c.oauth_mechanism, v, MechanismFromName, "oauth-mechanism",
                          "xoauth2 or oauthbearer");
       }},
      {"token-command",
       [](ClientSettings& c, const std::string& v) {
         c.token_command = v;
         c.auth = AuthMethod::kOAuth2;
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
         "       nmsetup.exe OPTION=VALUE... change settings and write nm.cfg, msmtp.cfg\n"
         "                                   and mpop.cfg or getmail.cfg\n"
         "options:\n"
         "  --address=NAME@DOMAIN        the mailbox's e-mail address\n"
         "  --provider=" +
         ProviderNames() +
         "\n"
         "                               fill in that provider's servers and sign-in\n"
         "                               (the other options given win)\n"
         "  --smtp-host=HOST --smtp-port=N --smtp-tls=starttls|tls|plain --smtp-login=NAME\n"
         "  --fetch=pop3|imap            fetch with mpop (POP3) or getmail (IMAP)\n"
         "  --pop-host=HOST  --pop-port=N  --pop-tls=starttls|tls|plain  --pop-login=NAME\n"
         "  --imap-host=HOST --imap-port=N --imap-tls=tls|plain --imap-login=NAME\n"
         "  --imap-folder=FOLDER         the IMAP folder to fetch from (default INBOX)\n"
         "  --delete-after-fetch=yes|no  remove fetched mail from the server\n"
         "  --auth=password|oauth2       sign in with a password or an OAuth2 token\n"
         "  --oauth-mechanism=xoauth2|oauthbearer   (getmail: xoauth2 always)\n"
         "  --token-command=COMMAND      a command that prints an OAuth2 access token\n"
         "  --password=keyring|netrc|command   where the programs get the password\n"
         "  --password-command=COMMAND   a command that prints the password\n"
         "  --trust-file=FILE            CA certificates to trust (default: the system's)\n"
         "  --timeout=SECONDS            give up on a server silent that long (default 180)\n"
         "  --inbox=FOLDER --outbox=FOLDER   mail folders, relative to this folder\n"
         "Port 0 means the usual port. No option takes a password: see --show after "
         "setting up.\n";
}

std::string ApplySetupWords(const std::vector<std::string>& words, ClientSettings& c,
                            SetupRequest& request) {
  // A provider's values first, wherever --provider stands: every other option then wins.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string value;
    if (words[i].rfind("--provider=", 0) == 0) {
      value = words[i].substr(11);
    } else if (words[i] == "--provider" && i + 1 < words.size()) {
      value = words[++i];
    } else {
      continue;
    }
    const ProviderPreset* p = FindProvider(value);
    if (!p) return "--provider takes " + ProviderNames() + ": " + value;
    ApplyProvider(*p, c);
    request.changes = true;
  }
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
    if (key == "provider") continue;  // applied above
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
  t += "fetch " + std::string(FetchName(c.fetch)) + "\n";
  if (c.fetch == FetchProtocol::kImap) {
    t += "imap-host " + c.imap.host + "\n";
    t += "imap-port " + PortText(c.imap.port, ImapPort(c.imap)) + "\n";
    t += "imap-tls " + std::string(TlsName(c.imap.tls)) + "\n";
    t += "imap-login " + LoginOf(c.imap, c) + "\n";
    t += "imap-folder " + c.imap_folder + "\n";
  } else {
    t += "pop-host " + c.pop.host + "\n";
    t += "pop-port " + PortText(c.pop.port, PopPort(c.pop)) + "\n";
    t += "pop-tls " + std::string(TlsName(c.pop.tls)) + "\n";
    t += "pop-login " + LoginOf(c.pop, c) + "\n";
  }
  t += std::string("delete-after-fetch ") + (c.delete_after_fetch ? "yes" : "no") + "\n";
  t += "auth " + std::string(AuthName(c.auth)) + "\n";
  if (c.auth == AuthMethod::kOAuth2) {
    t += "oauth-mechanism " + std::string(MechanismName(c.oauth_mechanism)) +
         (c.fetch == FetchProtocol::kImap ? " (getmail: xoauth2)" : "") + "\n";
    t += "token-command " + c.token_command + "\n";
  } else {
    t += "password " + std::string(PasswordName(c.password)) + "\n";
    if (c.password == PasswordSource::kCommand) {
      t += "password-command " + c.password_command + "\n";
    }
  }
  t += "trust-file " + (c.trust_file.empty() ? std::string("(the system's)") : c.trust_file) + "\n";
  t += "timeout " + std::to_string(c.timeout) + "\n";
  t += "inbox " + c.inbox + "\n";
  t += "outbox " + c.outbox + "\n";
  return t;
}

}  // namespace postrix
