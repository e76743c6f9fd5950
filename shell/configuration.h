// Loading the settings, the address list and the main-menu texts.
#pragma once

#include "textui/program.h"

namespace postrix {

// Fills p.settings, p.AddressList and p.MenuTexts from postrix.cfg (current folder), the
// GoldED configuration, work\ADDRESS.LST and the NetMail DOS nm.cfg. When a file operation
// fails (in practice: postrix.cfg missing or unreadable) it reports "postrix.cfg" and ends the
// program through ExitProgram; it does not return then.
void LoadConfiguration(Program& p);
// The same reading without the report: a failure (Failure) goes to the caller and nothing is
// shown, for programs of the folder that run without the main screen.
void ReadConfiguration(Program& p);

// Appends a backslash unless the text already ends with one ("" becomes "\").
std::string WithBackslash(std::string folder);

}  // namespace postrix
