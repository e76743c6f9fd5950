// One received e-mail file as one netmail message.
#pragma once

#include <string_view>

#include "textui/program.h"

namespace postrix {

// Writes the message file `target` from the e-mail file `source` (only read). An empty source
// writes nothing; the caller judges the outcome by whether `target` exists afterwards. Throws
// Failure on any error.
void ImportMail(Program& p, std::string_view source, std::string_view target);

}  // namespace postrix
