// The full-screen netmail reader on the dialog kit.
#pragma once

#include "textui/program.h"

namespace postrix {

// The message list of the NETMAIL folder until Esc or F10 (p's settings loaded, a terminal
// console): Enter reads a message, R answers it, N writes a new one, Del deletes one after a
// question, F1 shows the keys.
void BrowseNetmail(Program& p);

}  // namespace postrix
