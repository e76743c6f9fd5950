// The providers' values as their help pages for mail programs give them (2026):
//   Gmail: smtp.gmail.com 587 STARTTLS, imap.gmail.com 993, pop.gmail.com 995; the login is
//     the whole address; OAuth2 (XOAUTH2 or OAUTHBEARER), or an app password.
//   Outlook.com: smtp-mail.outlook.com 587 STARTTLS, outlook.office365.com 993 (IMAP) and 995
//     (POP); the whole address; OAuth2 only (XOAUTH2), since basic sign-in was switched off.
//   Yandex: smtp.yandex.ru 465, imap.yandex.ru 993, pop.yandex.ru 995, all implicit TLS; the
//     login is the name before "@"; an app password.
//   Mail.ru: smtp.mail.ru 465, imap.mail.ru 993, pop.mail.ru 995, implicit TLS; the whole
//     address; a password for external applications.
//   iCloud Mail: smtp.mail.me.com 587 STARTTLS with the whole address, imap.mail.me.com 993
//     with the name before "@"; no POP3; an app-specific password.
//   Fastmail: smtp.fastmail.com 465, imap.fastmail.com 993, pop.fastmail.com 995, implicit
//     TLS; the whole address; an app password.
// IMAP is chosen for each: every one offers it, and Gmail and Outlook.com keep POP3 off or
// limited by default.
#include "mailclient/provider_presets.h"

namespace postrix {
namespace {

ServerSettings Server(const char* host, int port, TlsMode tls, LoginRule rule) {
  return {host, port, tls, "", rule};
}

constexpr auto kStart = TlsMode::kStartTls;
constexpr auto kTls = TlsMode::kTls;
constexpr auto kName = LoginRule::kName;
constexpr auto kWhole = LoginRule::kAddress;

}  // namespace

const std::vector<ProviderPreset>& ProviderPresets() {
  static const std::vector<ProviderPreset> presets = {
      {"gmail", Server("smtp.gmail.com", 587, kStart, kWhole),
       Server("pop.gmail.com", 995, kTls, kWhole), Server("imap.gmail.com", 993, kTls, kWhole),
       FetchProtocol::kImap, AuthMethod::kOAuth2, OAuthMechanism::kXOAuth2},
      {"outlook", Server("smtp-mail.outlook.com", 587, kStart, kWhole),
       Server("outlook.office365.com", 995, kTls, kWhole),
       Server("outlook.office365.com", 993, kTls, kWhole), FetchProtocol::kImap,
       AuthMethod::kOAuth2, OAuthMechanism::kXOAuth2},
      {"yandex", Server("smtp.yandex.ru", 465, kTls, kName),
       Server("pop.yandex.ru", 995, kTls, kName), Server("imap.yandex.ru", 993, kTls, kName),
       FetchProtocol::kImap, AuthMethod::kPassword, OAuthMechanism::kXOAuth2},
      {"mailru", Server("smtp.mail.ru", 465, kTls, kWhole),
       Server("pop.mail.ru", 995, kTls, kWhole), Server("imap.mail.ru", 993, kTls, kWhole),
       FetchProtocol::kImap, AuthMethod::kPassword, OAuthMechanism::kXOAuth2},
      {"icloud", Server("smtp.mail.me.com", 587, kStart, kWhole), Server("", 0, kTls, kWhole),
       Server("imap.mail.me.com", 993, kTls, kName), FetchProtocol::kImap, AuthMethod::kPassword,
       OAuthMechanism::kXOAuth2},
      {"fastmail", Server("smtp.fastmail.com", 465, kTls, kWhole),
       Server("pop.fastmail.com", 995, kTls, kWhole),
       Server("imap.fastmail.com", 993, kTls, kWhole), FetchProtocol::kImap, AuthMethod::kPassword,
       OAuthMechanism::kXOAuth2},
  };
  return presets;
}

const ProviderPreset* FindProvider(std::string_view name) {
  for (const ProviderPreset& p : ProviderPresets()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

void ApplyProvider(const ProviderPreset& p, ClientSettings& c) {
  c.smtp = p.smtp;
  c.pop = p.pop;
  c.imap = p.imap;
  c.fetch = p.fetch;
  c.auth = p.auth;
  c.oauth_mechanism = p.mechanism;
  // The usual port of the security chosen is shown as such (empty), as the user would enter it.
  if (c.smtp.port == SmtpPort({"", 0, c.smtp.tls, ""})) c.smtp.port = 0;
  if (c.pop.port == PopPort({"", 0, c.pop.tls, ""})) c.pop.port = 0;
  if (c.imap.port == ImapPort({"", 0, c.imap.tls, ""})) c.imap.port = 0;
}

std::string_view ProviderOf(const ClientSettings& c) {
  for (const ProviderPreset& p : ProviderPresets()) {
    if (p.smtp.host == c.smtp.host) return p.name;
  }
  return "";
}

}  // namespace postrix
