// The main menu's report of a configuration that could not be read whole.
#pragma once

#include "textui/program.h"

namespace postrix {

// One error box with p.ConfigurationProblems (wrapped to its width, the first ones when there
// are more than it holds) and how to go on: correct postrix.cfg from the menu, or, when a file
// could not be read (`readable` false), what to do before starting again. Waits for Enter, Esc
// or F10 and restores the screen under it.
void ShowConfigurationProblems(Program& p, bool readable);

}  // namespace postrix
