// Mail providers whose servers the setup program knows: the hosts, ports, security, login rule
// and sign-in each one documents for mail programs. Choosing one fills those settings in; a
// value the user sets afterwards (or names on the command line) wins.
#pragma once

#include <string_view>
#include <vector>

#include "mailclient/client_settings.h"

namespace postrix {

struct ProviderPreset {
  std::string_view name;           // as --provider spells it
  ServerSettings smtp, pop, imap;  // pop.host empty: the provider has no POP3
  FetchProtocol fetch;
  AuthMethod auth;  // what the provider takes from a mail program (OAuth2, or an app password)
  OAuthMechanism mechanism;
};

// Every known provider, in the order the form offers them.
const std::vector<ProviderPreset>& ProviderPresets();
// The provider named `name`; nullptr when there is none.
const ProviderPreset* FindProvider(std::string_view name);
// Sets the servers, fetch protocol and sign-in of `c` as `p` documents them.
void ApplyProvider(const ProviderPreset& p, ClientSettings& c);
// The provider whose SMTP server `c` uses; empty when none.
std::string_view ProviderOf(const ClientSettings& c);

}  // namespace postrix
