// postrix-nmcfg DOMAIN INBOX OUTBOX USER > nm.cfg
// Writes a NetMail DOS nm.cfg holding the four fields the gateway reads. A text longer than its
// field, or a folder that would lead out of the client's folder, is refused (exit status 2).
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "shell/nm_config.h"

int main(int argc, char** argv) {
  using namespace postrix;
  if (argc != 5) {
    std::fputs("usage: postrix-nmcfg DOMAIN INBOX OUTBOX USER > nm.cfg\n", stderr);
    return 2;
  }
  for (auto [name, text, size] :
       {std::tuple{"domain", argv[1], kNmDomainSize}, std::tuple{"user", argv[4], kNmUserSize}}) {
    if (std::string_view(text).size() > static_cast<std::size_t>(size - 1)) {
      std::fprintf(stderr, "postrix-nmcfg: the %s is longer than nm.cfg holds (%d characters)\n",
                   name, size - 1);
      return 2;
    }
  }
  for (auto [name, folder, size] :
       {std::tuple{"inbox", argv[2], kNmInboxSize}, std::tuple{"outbox", argv[3], kNmOutboxSize}}) {
    if (std::string why = CheckNmFolder(folder, size); !why.empty()) {
      std::fprintf(stderr, "postrix-nmcfg: the %s folder %s\n", name, why.c_str());
      return 2;
    }
  }
  std::string bytes = MakeNmConfig(argv[1], argv[2], argv[3], argv[4]);
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
