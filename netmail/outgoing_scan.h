// The outgoing scan: every netmail marked Local for the gateway becomes an e-mail file in the
// e-mail client's outbox, recorded in the export list for the exchange's delivery check.
#pragma once

#include <string>
#include <vector>

#include "textui/program.h"

namespace postrix {

// One exported message.
struct ExportRow {
  std::string messagePath;  // NETMAIL + listed name ("netmail\57.MSG")
  std::string sentPath;     // SENT + number + ".msg", where it goes once delivered
  std::string mailPattern;  // DOSMAIL + MailOutbox + eight digits + ".*": its mail files
};
using ExportList = std::vector<ExportRow>;  // rows 1..N are [0..N-1]

// Exports every Local message of NETMAIL that is e-mail (ClassifyOutgoing) into the outbox
// and fills `list` with one row per exported message; with none selected `list` is left as
// passed. Netmail for another FidoNet address is left exactly as it is. A gateway netmail
// without an e-mail address stays marked, gets a "Failed" line saying why, and the user one
// notice netmail per message (WorkFolder + "noaddress.lst" remembers which were told). Writes
// its screen and log lines and catches its own failures.
void ScanOutgoing(Program& p, ExportList& list);

}  // namespace postrix
