#include "shell/nm_config.h"

#include <algorithm>

namespace postrix {

std::string MakeNmConfig(std::string_view domain, std::string_view inbox, std::string_view outbox,
                         std::string_view user) {
  std::string bytes(kNmConfigSize, '\0');
  auto put = [&bytes](int offset, std::string_view text) {
    bytes.replace(offset, std::min<std::size_t>(text.size(), kNmFieldSize - 1),
                  text.substr(0, kNmFieldSize - 1));
  };
  put(kNmDomainOffset, domain);
  put(kNmInboxOffset, inbox);
  put(kNmOutboxOffset, outbox);
  put(kNmUserOffset, user);
  return bytes;
}

}  // namespace postrix
