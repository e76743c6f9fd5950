// The mail exchange: export, the e-mail client's runs, delivery check, import.
#pragma once

#include "textui/program.h"

namespace postrix {

// How an exchange ended, for the exit status of an unattended run.
enum class ExchangeOutcome {
  kRan,       // it ran to its end (whatever the e-mail client managed)
  kRefused,   // a folder, file or GoldED setting check failed, or the Windows guard stopped it
  kBusy,      // another exchange holds this program folder's lock
  kSetAside,  // it ran to its end, but set a received mail aside that it could not import
};

// One whole mail exchange, unattended (AUTO, CHECK) or from the main menu. Reloads the
// configuration first, so a missing postrix.cfg ends the program there (LoadConfiguration).
// An exchange interrupted earlier (its list still in the work folder) is finished before the
// new export: the delivery check of what it handed to the e-mail client, or, killed during its
// outgoing scan, its mail files taken out of the outbox again.
ExchangeOutcome RunMailExchange(Program& p);

// The e-mail client's runs: the countdown, up to 99 runs of DOSMAIL + ConnectionScript while
// it leaves DOSMAIL + "error.tmp", a key in a countdown ending it. Writes the loop's one log
// line ("Running NetMail DOS... " and "OK (n)" or "Failed (n)") to `log`.
class ExchangeLog;
void RunNetMailLoop(Program& p, ExchangeLog& log);

}  // namespace postrix
