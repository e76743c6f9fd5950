// One outgoing netmail message as an RFC 822 / MIME e-mail file for the e-mail client.
#pragma once

#include <string_view>

#include "textui/program.h"

namespace postrix {

// Writes the e-mail file `mailPath` ("...\00000013.txt") and its envelope file (same name,
// ".wrk") from the message file `messagePath`; the message itself is neither moved nor
// changed. Fails (throws Failure) on any error, leaving nothing in the outbox for it.
void ExportMessage(Program& p, std::string_view messagePath, std::string_view mailPath);

}  // namespace postrix
