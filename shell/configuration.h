// Loading the settings, the address list and the main-menu texts.
#pragma once

#include "textui/program.h"

namespace postrix {

// Fills p.settings, p.AddressList and p.MenuTexts from postrix.cfg (current folder), the
// GoldED configuration, work\ADDRESS.LST and the NetMail DOS nm.cfg (the text files may end
// their lines with CR LF or LF alone), sets p.ContactLine, and records in
// p.ConfigurationProblems ("postrix.cfg:LINE: what") every postrix.cfg line it could not take.
// Nothing is shown: a file that cannot be read is a Failure for the caller, for programs of the
// folder that run without the main screen.
void ReadConfiguration(Program& p);

// ReadConfiguration, then, when it found problems: an unattended run (or one without a
// terminal) ends at once with exit status 2 (the problems go to standard error at the end,
// see apps/postrix.cpp); in the main menu one box lists them and the menu goes on, unless a
// file could not be read (then the last problem, saying where it was looked for), which ends
// the program with status 2 after that box.
void LoadConfiguration(Program& p);

// Appends a backslash unless the text already ends with one ("" becomes "\").
std::string WithBackslash(std::string folder);

}  // namespace postrix
