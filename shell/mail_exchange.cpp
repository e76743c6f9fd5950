#include "shell/mail_exchange.h"

namespace postrix {

// The exchange's steps (checks, export, the e-mail client's runs with their countdown, the
// delivery check and the import) are built on the netmail and incoming libraries; until they
// are wired in, an exchange does nothing and touches no file.
void RunMailExchange(Program& /*p*/) {}

}  // namespace postrix
