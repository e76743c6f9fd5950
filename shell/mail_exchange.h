// The mail exchange: export, the e-mail client's runs, delivery check, import.
#pragma once

#include "textui/program.h"

namespace postrix {

// One whole mail exchange, unattended (AUTO, CHECK) or from the main menu.
void RunMailExchange(Program& p);

}  // namespace postrix
