// The eleven fixed dialogs, the existence checks and the fatal error screen.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Draws dialog `kind` (1..11) with its title, one text line and buttons; kinds 2, 4, 5, 8-11
// wait for Enter, Esc or F10; kind 6 is the save question and answers the chosen button 1..3
// (Esc and F10 answer 3) and restores the screen under it; every other kind answers 0 and
// leaves its box on the screen. Keys typed before the box opened are dropped. The cursor is
// not moved. Without a terminal a waiting box returns at once (the save question as if Enter
// had been pressed). Kinds outside 1..11 draw nothing.
int MessageBox(Program& p, std::string_view title, std::string_view text, std::string_view b1,
               std::string_view b2, std::string_view b3, int kind);

// -1 when a file matching the path (wildcards allowed) exists; otherwise shows "Searching for"
// and "Can't find the file" (waits for a key) and answers 0. The boxes stay on the screen.
int CheckFile(Program& p, std::string_view path);
// -1 when a file can be created in the folder (ends with "\"): the probe "tempore.tmp" is
// created, closed and deleted. Otherwise the two boxes ("Can't find the dir"), 0.
int CheckDir(Program& p, std::string_view folder);
// Fills the screen with the error report for routine `routine` and ends the program with
// status 0 (EndProcess) without waiting for a key; the cursor is left below the report.
[[noreturn]] void FatalErrorScreen(Program& p, std::string_view routine, int error);

// Enter, Esc and F10: the keys that close a box with one button.
bool IsCloseKey(int code);
// Reads keys until one of them. Without a terminal nobody can press one: returns at once.
void WaitForCloseKey(Program& p);

}  // namespace postrix
