// The e-mail client's settings readers on any files: nm.cfg, msmtp.cfg, mpop.cfg and (when the
// input has a fourth piece) getmail.cfg, cut from one input at "\x00\x01" marks, all held in
// memory. Settings that pass the check are written and read back the same: no value read from a
// hand-edited file can break out of its line in the files written.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_program.h"
#include "mailclient/client_settings.h"
#include "platform/error.h"

namespace {

// The files, in the order of the input's pieces.
constexpr std::string_view kFiles[] = {postrix::kNmConfigName, postrix::kSmtpConfigName,
                                       postrix::kPopConfigName, postrix::kImapConfigName};

// The first "\x00\x01" mark at or after `at` (npos when there is none), as std::string_view::find
// finds it: memchr finds each NUL, and only the byte after it is looked at.
std::size_t NextMark(std::string_view input, std::size_t at) {
  while (at < input.size()) {
    const void* nul = std::memchr(input.data() + at, '\0', input.size() - at);
    if (nul == nullptr) break;
    const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(nul) - input.data());
    if (pos + 1 < input.size() && input[pos + 1] == '\x01') return pos;
    at = pos + 1;
  }
  return std::string_view::npos;
}

bool Same(const postrix::ServerSettings& a, const postrix::ServerSettings& b) {
  return a.host == b.host && a.port == b.port && a.tls == b.tls && a.login == b.login;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    for (std::string_view file : kFiles) made->fs.KeepInMemory(file);
    return made;
  }();
  // nm.cfg, msmtp.cfg and mpop.cfg are there (empty without their piece), getmail.cfg only
  // with its piece.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t count = 0;
  for (std::size_t at = 0; count < 4;) {
    const std::size_t mark = NextMark(input, at);
    const std::string_view piece = input.substr(at, mark == input.npos ? mark : mark - at);
    f->fs.WriteAll(kFiles[count++], piece);
    if (mark == input.npos) break;
    at = mark + 2;
  }
  for (; count < 4; ++count) {
    if (count < 3) {
      f->fs.WriteAll(kFiles[count], "");
    } else if (f->fs.IsFile(kFiles[count])) {
      f->fs.Delete(kFiles[count]);
    }
  }
  try {
    const ClientSettings c = LoadClientSettings(f->fs);
    if (!CheckSettings(c).empty()) return 0;
    SaveClientSettings(f->fs, c);
    // Only the chosen fetcher's file is written (the other one goes), so only its server is
    // read back.
    const ClientSettings again = LoadClientSettings(f->fs);
    const bool same_fetch = c.fetch == FetchProtocol::kImap
                                ? Same(again.imap, c.imap) && again.imap_folder == c.imap_folder
                                : Same(again.pop, c.pop);
    if (again.address != c.address || again.inbox != c.inbox || again.outbox != c.outbox ||
        !Same(again.smtp, c.smtp) || again.fetch != c.fetch || !same_fetch ||
        again.delete_after_fetch != c.delete_after_fetch || again.password != c.password ||
        again.password_command != c.password_command || again.trust_file != c.trust_file ||
        again.timeout != c.timeout) {
      fprintf(stderr,
              "address [%s] [%s]\ninbox [%s] [%s]\noutbox [%s] [%s]\nsmtp %d pop %d [%s|%d|%d|%s] "
              "[%s|%d|%d|%s]\n",
              c.address.c_str(), again.address.c_str(), c.inbox.c_str(), again.inbox.c_str(),
              c.outbox.c_str(), again.outbox.c_str(), Same(again.smtp, c.smtp),
              Same(again.pop, c.pop), c.pop.host.c_str(), c.pop.port, static_cast<int>(c.pop.tls),
              c.pop.login.c_str(), again.pop.host.c_str(), again.pop.port,
              static_cast<int>(again.pop.tls), again.pop.login.c_str());
      fprintf(stderr, "fetch %d %d imap %d [%s|%d|%d|%s] [%s|%d|%d|%s] folder [%s] [%s]\n",
              static_cast<int>(c.fetch), static_cast<int>(again.fetch), Same(again.imap, c.imap),
              c.imap.host.c_str(), c.imap.port, static_cast<int>(c.imap.tls), c.imap.login.c_str(),
              again.imap.host.c_str(), again.imap.port, static_cast<int>(again.imap.tls),
              again.imap.login.c_str(), c.imap_folder.c_str(), again.imap_folder.c_str());
      fuzz::Broken("settings read back differ from the settings written");
    }
  } catch (const Failure&) {
  }
  return 0;
}
