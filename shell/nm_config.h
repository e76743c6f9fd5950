// The NetMail DOS configuration file nm.cfg: four NUL-terminated text fields of up to 127 bytes
// at fixed byte offsets. The program reads only these; this writer makes a file that holds them
// (for the demo program folder and tests), every other byte zero.
#pragma once

#include <string>
#include <string_view>

namespace postrix {

inline constexpr int kNmDomainOffset = 16;
inline constexpr int kNmInboxOffset = 80;
inline constexpr int kNmOutboxOffset = 160;
inline constexpr int kNmUserOffset = 368;
inline constexpr int kNmFieldSize = 127;
inline constexpr int kNmConfigSize = 512;

// The bytes of an nm.cfg; each text is cut to 126 bytes so that its field keeps a NUL.
std::string MakeNmConfig(std::string_view domain, std::string_view inbox, std::string_view outbox,
                         std::string_view user);

}  // namespace postrix
