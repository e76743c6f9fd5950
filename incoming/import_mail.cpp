#include "incoming/import_mail.h"

namespace postrix {

// Not built yet: writes no message.
void ImportMail(Program& /*p*/, std::string_view /*source*/, std::string_view /*target*/) {}

}  // namespace postrix
