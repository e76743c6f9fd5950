#include "incoming/incoming_scan.h"

namespace postrix {

// Not built yet: imports nothing.
void TossIncoming(Program& /*p*/) {}

}  // namespace postrix
