// Keys as the program's dialogs see them.
#pragma once

#include "textui/program.h"

namespace postrix {

// Key codes answered by ReadKey (ordinary characters answer key code 0 and their character).
enum KeyCode : int {
  kKeyChar = 0,
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyCtrlU = 21,
  kKeyCtrlY = 25,
  kKeyEsc = 27,
  kKeyAltBackspace = 14,
  kKeyF1 = 59,
  kKeyF2 = 60,
  kKeyF7 = 65,
  kKeyF10 = 68,
  kKeyHome = 71,
  kKeyUp = 72,
  kKeyPgUp = 73,
  kKeyLeft = 75,
  kKeyRight = 77,
  kKeyEnd = 79,
  kKeyDown = 80,
  kKeyPgDn = 81,
  kKeyIns = 82,
  kKeyDel = 83,
  kKeyCtrlEnd = 117,
  kKeyCtrlHome = 119,
  kKeyShiftIns = 1082,
};

struct KeyPress {
  int code = 0;         // KeyCode; 0 for an ordinary character
  int ch = 0;           // the character (0..255) when code is 0
  bool pasted = false;  // a character, Enter (a line end) or Tab of pasted text
};

// Discards keys typed ahead, then waits for one key. Pasted text is no key typed ahead: with
// `take_paste` its keys come one by one (text fields: the editor's line, the line input);
// without, a paste is dropped, so it never chooses or leaves anything.
// Note: Esc/Enter/Tab/Backspace/Ctrl+Y/Ctrl+U and extended keys share the code space; an
// extended key answers its scan code.
KeyPress ReadKey(Program& p, bool take_paste = false);

}  // namespace postrix
