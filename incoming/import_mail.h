// One received e-mail file as one netmail message.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Writes the message file `target` from the e-mail file `source` (only read). An empty source
// writes nothing; the caller judges the outcome by whether `target` exists afterwards. The
// message is written under ImportTempPath(target) and renamed to `target` when whole; an
// existing `target` is never replaced (that fails with 58). With `flush` false the message is
// not flushed to the disk: for a caller that makes a whole batch durable at once (FlushToDisk)
// before it relies on the messages. Throws Failure on any error.
void ImportMail(Program& p, std::string_view source, std::string_view target, bool flush = true);

// The temporary name a message is written under: "IMPORT.$$$" in the target's folder (not a
// "*.msg" name, so GoldED and the message numbering never see it).
std::string ImportTempPath(std::string_view target);

}  // namespace postrix
