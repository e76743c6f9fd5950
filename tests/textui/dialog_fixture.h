// A program context for dialog tests whose console keeps a copy of the screen at every key
// the dialog asks for, so a picture can be taken while the dialog is still open.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/virtual_console.h"
#include "testkit/test_program.h"
#include "textui/program.h"

namespace postrix::testkit {

class RecordingConsole : public VirtualConsole {
 public:
  using Screen = std::array<Cell, kRows * kCols>;
  Key ReadKeyRaw() override {
    at_key.push_back(Cells());
    return VirtualConsole::ReadKeyRaw();
  }
  std::vector<Screen> at_key;  // the screen as it was at each key read
};

struct DialogProgram {
  TempDir dir;
  RecordingConsole console;
  FileSystem fs{dir.path()};
  RecordingRunner runner{fs};
  FakeClock clock{};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
};

// Frame characters as readable ASCII, so expected pictures stay legible:
// ╔ < ╗ > ╚ ( ╝ ) ═ = ║ ! ╟ { ╢ } ─ ~
inline std::string Readable(std::string picture) {
  for (char& c : picture) {
    switch (static_cast<unsigned char>(c)) {
      case 0xC9:
        c = '<';
        break;
      case 0xBB:
        c = '>';
        break;
      case 0xC8:
        c = '(';
        break;
      case 0xBC:
        c = ')';
        break;
      case 0xCD:
        c = '=';
        break;
      case 0xBA:
        c = '!';
        break;
      case 0xC7:
        c = '{';
        break;
      case 0xB6:
        c = '}';
        break;
      case 0xC4:
        c = '~';
        break;
      default:
        break;
    }
  }
  return picture;
}

// Attribute letters of the dialog pictures.
inline const std::string kDialogLegend = "07.70g4Fr08s30c3Ey10b";

// A console showing a recorded screen, to take pictures of it.
inline void Show(VirtualConsole& view, const RecordingConsole::Screen& screen) {
  view.Cells() = screen;
}

// Fills the screen with a background that no dialog writes: '`' on 0x07.
inline void Backdrop(Console& con) {
  con.Cells().fill(Cell{'`', 0x07});
}

}  // namespace postrix::testkit
