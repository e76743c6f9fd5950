// The key reader shared by every dialog.
#include "textui/keys.h"

namespace postrix {

KeyPress ReadKey(Program& p, bool take_paste) {
  Console& con = p.console;
  Key k;
  do {
    con.DiscardKeys(take_paste);
    k = con.ReadKeyRaw();
  } while (k.pasted && !take_paste);
  if (k.pasted) {
    const bool control = k.ch == kKeyEnter || k.ch == kKeyTab;
    return {control ? static_cast<int>(k.ch) : static_cast<int>(kKeyChar), k.ch, true};
  }
  bool shift = k.shift || con.ShiftDown();
  // Shift turns the keypad Ins into the digit 0, so Shift with either means Shift+Ins.
  if (shift && (k.ch == '0' || (k.ch == 0 && k.scan == kKeyIns))) return {kKeyShiftIns, 0};
  if (k.ch == 0) return {k.scan, 0};
  switch (k.ch) {
    case kKeyEnter:
    case kKeyEsc:
    case kKeyBackspace:
    case kKeyCtrlY:
    case kKeyCtrlU:
    case kKeyTab:
      return {k.ch, 0};
    default:
      // Every other byte, 0xE0 included (it is the Cyrillic letter "р", not a key prefix).
      return {kKeyChar, k.ch};
  }
}

}  // namespace postrix
