// One-line text input: the field editor used by the text editor and the search prompt, and the
// printing of a text line with its comment part in a second colour.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "textui/program.h"

namespace postrix {

// Edits `text` in a field of `width` cells whose first cell is at (row, col), until a key the
// field does not handle itself; answers that key's ReadKey code (Enter, Esc, F1..F10, PgUp,
// PgDn, Ctrl+Home, Ctrl+End, Ctrl+Y, Shift+Ins, Up, Down, Ins, Ctrl+U, or Del 83 when the
// deletion left the cursor after the text). On return `text` holds the edited line without
// trailing blanks and p.EditColumn the 1-based cursor column within the field.
// Editor mode: store p.EditColumn negated before the call; the field is then printed with
// PrintCodeLine, a change marks "*" at row 1, column 39, and the cursor column is shown at row 1,
// column 56. Plain mode prints in the attribute found at (row, col) on entry. A text longer
// than the field is cut to `width` characters. Pasted text is typed character by character
// (the same refusal and beep on a full field); a pasted tab is eight blanks, and a pasted line
// end answers Enter in editor mode (the editor breaks the line there) and is a blank in plain
// mode, so a paste never ends the prompt.
int InputLine(Program& p, int row, int col, int width, std::string& text);

// The "Search for the string" dialog with `title` on its frame: edits `text` in place (it keeps
// what was typed whatever the outcome) and answers Enter (13), Esc (27) or F10 (68). The caller
// searches only on Enter with a non-empty text. The screen under the dialog is restored.
int SearchPrompt(Program& p, std::string_view title, std::string& text);

// Prints `text` at (row, col): the part before the first ";" in 0x1E, the ";" and the rest in
// 0x1B. The cursor does not move.
void PrintCodeLine(Console& con, int row, int col, std::string_view text);

}  // namespace postrix
