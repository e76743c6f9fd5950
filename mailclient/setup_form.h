// The setup program's full-screen form, in the program's own look (the dialog kit).
#pragma once

#include <string>
#include <string_view>

#include "mailclient/client_settings.h"
#include "textui/program.h"

namespace postrix {

// Shows the form over the setup background and lets the user edit `c`: Up/Down/Enter move
// between fields, Space or Left/Right change a choice, F2 saves, Esc or F10 leave (asking
// to save when something changed), F1 shows the keys. Answers true when the user chose to
// save valid settings; `c` then holds them. The screen is left with the background.
bool EditClientSettings(Program& p, ClientSettings& c);

// A framed window with `lines` (separated by "\n") and " Ok "; waits for Enter, Esc or F10
// and restores the screen under it.
void ShowLinesWindow(Program& p, std::string_view title, std::string_view lines);

}  // namespace postrix
