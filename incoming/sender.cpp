#include "incoming/sender.h"

namespace postrix {

// Not built yet: every sender is the gateway.
Sender ResolveSender(Program& p, std::string_view /*fromLine*/) {
  return {"Gate Email-Fido", p.settings.GateAddress};
}

}  // namespace postrix
