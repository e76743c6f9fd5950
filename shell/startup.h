// The program's entry: start-up, the unattended exchange or the main menu, and the end.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// The command tail as the program keeps it: leading blanks removed, a-z turned into A-Z.
std::string NormalizeCommandLine(std::string_view tail);
// True when the command line asks for an unattended mail exchange ("AUTO" or "CHECK" anywhere).
bool IsUnattended(std::string_view command_line);

// Runs the program on the command tail; never returns (every end goes through ExitProgram, or
// EndProcess(1) when the main menu is asked for without a terminal).
[[noreturn]] void RunPostrix(Program& p, std::string_view command_tail);

}  // namespace postrix
