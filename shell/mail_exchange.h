// The mail exchange: export, the e-mail client's runs, delivery check, import.
#pragma once

#include "shell/session_failure.h"
#include "textui/program.h"

namespace postrix {

// How an exchange ended, for the exit status of an unattended run.
enum class ExchangeOutcome {
  kRan,           // it ran to its end (also when every run of the e-mail client failed)
  kRefused,       // a folder, file or GoldED setting check failed, or the Windows guard
  kBusy,          // another exchange holds this program folder's lock
  kLoginRefused,  // it ran to its end, but the mail server refused the client's login
  kNotSetUp,      // it ran to its end, but the e-mail client is not set up
  kSetAside,      // it ran to its end, but set a received mail aside that it could not import
};

// One whole mail exchange, unattended (AUTO, CHECK) or from the main menu. Reloads the
// configuration first, so a missing postrix.cfg ends the program there (LoadConfiguration).
// An exchange interrupted earlier (its list still in the work folder) is finished before the
// new export: the delivery check of what it handed to the e-mail client, or, killed during its
// outgoing scan, its mail files taken out of the outbox again.
ExchangeOutcome RunMailExchange(Program& p);

// How the e-mail client's runs ended.
struct NetMailResult {
  int runs = 0;     // runs of the batch file made
  bool ok = false;  // the last run left no error.tmp
  // The failure of the last failed run; kRetry also when no run failed.
  SessionFailure::Kind stopped_by = SessionFailure::Kind::kRetry;
  int failed_runs = 0;
};

// The e-mail client's runs: the countdown, up to 99 runs of DOSMAIL + ConnectionScript while
// it leaves DOSMAIL + "error.tmp", a key in a countdown ending it. After each failed run its
// reason (session_failure.h) is on the screen before the retry countdown; a refused login or a
// client not set up ends the runs at once. Writes the loop's log line ("Running NetMail
// DOS... " and "OK (n)" or "Failed (n)") to `log`, then one line per reason of the failed
// runs ("NetMail DOS run 1 failed: ...", runs in a row that failed alike on one line).
// Without a terminal the countdown before the first run does not wait (nobody reads it and no
// key can end it); the waits between runs keep their seconds: they wait for the network.
class ExchangeLog;
NetMailResult RunNetMailLoop(Program& p, ExchangeLog& log);

}  // namespace postrix
