// One e-mail address as a mail server takes it in an envelope: an RFC 5321 mailbox alone.
#pragma once

#include <string_view>

namespace postrix {

// True when `text` is exactly one bare mailbox, local part "@" domain, as RFC 5321 writes it
// in MAIL FROM and RCPT TO: a dot-string local part (or a quoted one), a domain of letters,
// digits and hyphens in dot-separated labels (or an address literal in brackets), ASCII only,
// within the lengths servers take (64 for the local part, 255 for the domain). Whatever would
// let the text stand for more than one recipient or for something else is refused: blanks,
// commas, angle brackets, control bytes, a quote anywhere but around the local part, and a
// leading "-" (the e-mail client would read it as an option).
bool IsBareMailbox(std::string_view text);

}  // namespace postrix
