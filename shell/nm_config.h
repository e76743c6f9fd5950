// The NetMail DOS configuration file nm.cfg: four NUL-terminated text fields at fixed byte
// offsets. The program reads only these; this writer makes a file that holds them (for the demo
// program folder, nmsetup and tests), every other byte zero.
//
// Each field runs from its offset to the next field's (the user name, the last, has 127 bytes),
// so that a long text in one never reads as the start of the next: the domain has 64 bytes at
// 16, the inbox 80 at 80, the outbox 127 at 160 and the user name 127 at 368. A text fills its
// field at most; the writer keeps a NUL after it, the reader also takes a field without one.
#pragma once

#include <string>
#include <string_view>

namespace postrix {

inline constexpr int kNmDomainOffset = 16;
inline constexpr int kNmInboxOffset = 80;
inline constexpr int kNmOutboxOffset = 160;
inline constexpr int kNmUserOffset = 368;
inline constexpr int kNmDomainSize = 64;
inline constexpr int kNmInboxSize = 80;
inline constexpr int kNmOutboxSize = 127;
inline constexpr int kNmUserSize = 127;
inline constexpr int kNmConfigSize = 512;

struct NmFields {
  std::string domain, inbox, outbox, user;
};

// The four texts of nm.cfg's bytes, each ending at its first NUL or at its field's end; a
// short file gives what it holds.
NmFields ParseNmConfig(std::string_view bytes);

// The bytes of an nm.cfg; each text is cut to its field's size less one, so that it keeps a NUL.
std::string MakeNmConfig(std::string_view domain, std::string_view inbox, std::string_view outbox,
                         std::string_view user);

// Empty when `folder` can be an nm.cfg mail folder of `size` bytes: a name relative to the
// client's folder that stays inside it, with "\" or "/" between names as the file writes them
// ("in", "in\", "mail\in"). Otherwise what is wrong with it, as one line.
std::string CheckNmFolder(std::string_view folder, int size);

}  // namespace postrix
