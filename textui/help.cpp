// The background screen and the key summaries of the editor and the viewer.
#include "textui/help.h"

#include <algorithm>
#include <array>
#include <string>

#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kBar = 0x30;
constexpr int kHeading = 0x3E;

// A line holding "@" is a heading; its last character (the "@") is not shown.
constexpr std::array<std::string_view, 12> kEditorHelp = {
    "            Navigation keys:@",
    "Start of line/end of line   HOME/END",
    "Start of file               Ctrl+HOME",
    "End of file                 Ctrl+END",
    "             Editor keys:@",
    "Delete line to clipboard    Ctrl+Y",
    "Insert line from clipboard  Shift+INS",
    "Comment \";\" on/off          INS",
    "               F-keys:@",
    "Sections movement           F2",
    "Search                      F7",
    "Quit                        F10",
};

constexpr std::array<std::string_view, 6> kViewerHelp = {
    "            Navigation keys:@",         " Start of file               Ctrl+HOME",
    " End of file                 Ctrl+END", "              F-keys:@",
    " Search                      F7",       " Quit                        F10",
};

int Len(std::string_view s) {
  return static_cast<int>(s.size());
}

// "╟", w + 2 times "─", "╢": the inner frame's cross line.
void Separator(Console& con, int row, int left, int w) {
  std::string line(static_cast<std::size_t>(w) + 4, '\xC4');
  line.front() = '\xC7';
  line.back() = '\xB6';
  PutText(con, row, left, line, kBar);
}

}  // namespace

void KeyBar(Program& p, std::string_view title) {
  Console& con = p.console;
  const int bottom = std::min(p.ScreenRows, Console::kRows);
  const std::string blanks(Console::kCols, ' ');
  for (int row = 1; row <= bottom; ++row) {
    PutText(con, row, 1, blanks, row == 1 || row == bottom ? kBar : 0x10);
  }
  PutText(con, bottom, 1, "1", 0x07);
  for (int n = 2; n <= 10; ++n) PutText(con, bottom, 8 * (n - 1), " " + std::to_string(n), 0x07);
  PutText(con, bottom, 2, "Help", kBar);
  PutText(con, bottom, 50, "Search", kBar);
  PutText(con, bottom, 75, "Quit", kBar);
  PutText(con, 1, 1, title, kBar);
}

void HelpWindow(Program& p, int kind) {
  if (kind != 1 && kind != 2) return;
  Console& con = p.console;
  const std::string_view* lines = kind == 1 ? kEditorHelp.data() : kViewerHelp.data();
  const int n = static_cast<int>(kind == 1 ? kEditorHelp.size() : kViewerHelp.size());
  const int voff = (p.ScreenRows - 25) / 2;
  const int t = voff + (kind == 1 ? 3 : 5);
  const int indent = kind == 1 ? 5 : 2;
  const int l = 11;
  const int b = Len(p.Banner);
  // The contact line widens the window up to the screen's edge (shadow included), no further.
  const int w = std::max({36, b, std::min(Len(p.ContactLine), Console::kCols - l - 11)});

  std::string saved;
  SaveRegion(con, t, l, t + n + 8, l + w + 11, saved);

  DrawBox(con, t, l, t + n + 7, l + w + 9, kBar, 10);
  DrawBox(con, t + 1, l + 3, t + n + 6, l + w + 6, kBar, 2);
  PutText(con, t + 1, l + w / 2 - 3 + 5, " Help ", kBar);
  PutText(con, t + 2, l + w / 2 - b / 2 + 5, p.Banner, kBar);
  Separator(con, t + 3, l + 3, w);
  for (int i = 1; i <= n; ++i) {
    std::string_view line = lines[i - 1];
    bool heading = line.find('@') != std::string_view::npos;
    if (heading) line.remove_suffix(1);
    PutText(con, t + 3 + i, l + w / 2 - b / 2 + indent, line, heading ? kHeading : kBar);
  }
  Separator(con, t + n + 4, l + 3, w);
  PutText(con, t + n + 5, l + w / 2 - 3 + 5, "[ Ok ]", 0x07);

  // Without a terminal nobody can close it: take it down at once.
  WaitForCloseKey(p);
  RestoreRegion(con, 0, 0, saved);
}

}  // namespace postrix
