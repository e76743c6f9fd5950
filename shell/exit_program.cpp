#include "shell/exit_program.h"

#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {

namespace {

// Deletes every file matching the pattern, when there is at least one. A file that cannot be
// deleted at exit is left where it is: the end of the program must not fail.
void DeleteLeftovers(Program& p, const std::string& pattern) {
  try {
    if (!p.fs.List(pattern).empty()) p.fs.DeleteMatching(pattern);
  } catch (const Failure&) {
  }
}

}  // namespace

void ExitProgram(Program& p, int status) {
  Console& con = p.console;
  con.SetColors(7, 0);
  con.ClearScreen();
  con.SetCursor(1, 7);
  PrintAttr(con, p.Banner, 7);
  con.SetCursor(2, 1);
  // Row 2 only: a longer contact line is cut, so it never runs into the shell's row.
  PrintAttr(con, std::string_view(p.ContactLine).substr(0, Console::kCols), 7);
  con.SetCursor(3, 1);
  DeleteLeftovers(p, "*.$$$");
  DeleteLeftovers(p, p.settings.WorkFolder + "*.tmp");
  EndProcess(status);
}

}  // namespace postrix
