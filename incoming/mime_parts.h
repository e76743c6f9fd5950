// The named MIME parts (attachments) of a received e-mail, saved into FILES.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// Saves the attachments of the e-mail file `path` into FILES and appends one entry per saved
// file to `saved`; a mail without named parts leaves its text in WorkFolder + "POSTRIX.TMP".
void ExtractMimeParts(Program& p, std::string_view path, std::vector<std::string>& saved);

}  // namespace postrix
