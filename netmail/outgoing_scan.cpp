#include "netmail/outgoing_scan.h"

namespace postrix {

// Not built yet: exports nothing.
void ScanOutgoing(Program& /*p*/, ExportList& /*list*/) {}

}  // namespace postrix
