// Quoted-printable encoding of a mail's text part, for text whose lines are too long to be
// sent as they are.
#pragma once

#include <string>
#include <string_view>

namespace postrix {

// Mail lines may hold at most this many bytes before their CR LF.
inline constexpr std::size_t kMaxMailLineBytes = 998;

// Encodes text whose lines end with CR LF: printable ASCII stays, "=", every other byte and a
// blank or tab at the end of a line become "=" and two upper-case hex digits, and lines longer
// than 76 characters are broken with soft line breaks ("=" at the end of a line). The CR LF
// line ends stay as they are, so the decoded text is the input byte for byte.
std::string EncodeQuotedPrintable(std::string_view text);

}  // namespace postrix
