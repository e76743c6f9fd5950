// The orderly end of the program.
#pragma once

#include "textui/program.h"

namespace postrix {

// Shows the exit screen (Banner on row 1 from column 7, ContactLine on row 2, cursor on row 3),
// deletes "*.$$$" in the current folder and work\*.tmp, and ends with `status` (0 for every end
// but an unattended run that could not do its work, see startup.h).
[[noreturn]] void ExitProgram(Program& p, int status = 0);

}  // namespace postrix
