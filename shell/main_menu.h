// The main menu: thirteen items over the background screen, until Esc or F10.
#pragma once

#include "textui/program.h"

namespace postrix {

// Runs the main menu; ends through ExitProgram.
[[noreturn]] void MainMenuLoop(Program& p);

}  // namespace postrix
