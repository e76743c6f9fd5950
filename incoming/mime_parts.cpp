#include "incoming/mime_parts.h"

namespace postrix {

// Not built yet: saves nothing.
void ExtractMimeParts(Program& /*p*/, std::string_view /*path*/,
                      std::vector<std::string>& /*saved*/) {}

}  // namespace postrix
