// The background screen with its key bar, and the help windows.
#pragma once

#include <string_view>

#include "textui/program.h"

namespace postrix {

// Paints the whole background: title row, blue desktop, bottom key bar (F1 Help, F7 Search,
// F10 Quit).
void KeyBar(Program& p, std::string_view title);
// Shows the key summary (1 editor, 2 viewer) until Enter, Esc or F10; the screen is restored.
// Without a terminal it closes at once; any other kind shows nothing.
void HelpWindow(Program& p, int kind);

}  // namespace postrix
