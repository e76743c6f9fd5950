// Helpers of the text UI tests: keys scripted as the keyboard delivers them, and screen
// pictures with their frame glyphs readable.
#pragma once

#include <string>

#include "platform/virtual_console.h"
#include "textui/keys.h"

namespace postrix::testkit {

// Scripts a key the way the keyboard delivers it, so that ReadKey answers `code`.
inline void Press(VirtualConsole& con, int code) {
  switch (code) {
    case kKeyBackspace:
    case kKeyTab:
    case kKeyEnter:
    case kKeyCtrlU:
    case kKeyCtrlY:
    case kKeyEsc:
      con.PushChar(static_cast<char>(code));
      break;
    case kKeyShiftIns:
      con.PushScan(kKeyIns, true);
      break;
    default:
      con.PushScan(code);
  }
}

// Box-drawing, arrow and shade bytes of code page 866 as the glyphs they show.
inline std::string Readable(const std::string& cp866) {
  std::string out;
  for (unsigned char b : cp866) {
    switch (b) {
      case 201:
        out += "╔";
        break;
      case 205:
        out += "═";
        break;
      case 187:
        out += "╗";
        break;
      case 186:
        out += "║";
        break;
      case 200:
        out += "╚";
        break;
      case 188:
        out += "╝";
        break;
      case 199:
        out += "╟";
        break;
      case 196:
        out += "─";
        break;
      case 182:
        out += "╢";
        break;
      case 24:
        out += "↑";
        break;
      case 25:
        out += "↓";
        break;
      case 176:
        out += "░";
        break;
      default:
        out += b < 128 ? static_cast<char>(b) : '?';
    }
  }
  return out;
}

}  // namespace postrix::testkit
