// postrix-nmcfg DOMAIN INBOX OUTBOX USER > nm.cfg
// Writes a NetMail DOS nm.cfg holding the four fields the gateway reads.
#include <cstdio>
#include <string>

#include "shell/nm_config.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: postrix-nmcfg DOMAIN INBOX OUTBOX USER > nm.cfg\n", stderr);
    return 2;
  }
  std::string bytes = postrix::MakeNmConfig(argv[1], argv[2], argv[3], argv[4]);
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
