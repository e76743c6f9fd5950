// The eleven fixed dialogs, the existence checks and the fatal error screen.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Draws dialog `kind` (1..11) with its title, one text line and buttons; kinds 2, 4, 5, 8-11
// wait for Enter, Esc or F10; kind 6 is the save question and answers the chosen button 1..3
// (Esc and F10 answer 3); every other kind answers 0. Without a terminal a waiting box
// returns at once.
int MessageBox(Program& p, std::string_view title, std::string_view text, std::string_view b1,
               std::string_view b2, std::string_view b3, int kind);

// -1 when a file matching the path (wildcards allowed) exists; otherwise shows "Searching for"
// and "Can't find the file" and answers 0.
int CheckFile(Program& p, std::string_view path);
// -1 when a file can be created in the folder (ends with "\"); otherwise the two boxes, 0.
int CheckDir(Program& p, std::string_view folder);
// Fills the screen with the error report for routine `routine` and ends the program.
[[noreturn]] void FatalErrorScreen(Program& p, std::string_view routine, int error);

}  // namespace postrix
