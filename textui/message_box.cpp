// The fixed dialogs, the file and folder checks and the fatal error report.
//
// Dialog lines are written straight into the cells at their places, so a dialog leaves the
// console cursor where the caller had it.
#include "textui/message_box.h"

#include <algorithm>
#include <string>

#include "platform/error.h"
#include "textui/keys.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kGrey = 0x70;
constexpr int kRed = 0x4F;

int Len(std::string_view s) {
  return static_cast<int>(s.size());
}

// A window: the blank panel with its shadow, and the double frame inset by one row and three
// columns.
void Window(Console& con, int top, int left, int bottom, int right, int attr) {
  DrawBox(con, top, left, bottom, right, attr, 10);
  DrawBox(con, top + 1, left + 3, bottom - 1, right - 3, attr, 2);
}

// Reads keys until Enter, Esc or F10. Without a terminal nobody can answer: the box's message
// goes out as a notice (an unattended run says what stopped it) and the box returns at once.
void WaitForClose(Program& p, std::string_view message) {
  if (!p.console.Interactive()) {
    p.console.Notice(message);
    return;
  }
  WaitForCloseKey(p);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The save question: the three buttons on row 9, the chosen one highlighted.
int SaveQuestion(Program& p, int voff, std::string_view title, std::string_view b1,
                 std::string_view b2, std::string_view b3) {
  Console& con = p.console;
  std::string saved(4 + 2 * 52 * 7, '\0');
  SaveRegion(con, 6 + voff, 16, 12 + voff, 67, saved);

  Window(con, 6 + voff, 16, 11 + voff, 65, kRed);
  PutText(con, 7 + voff, 38, title, kRed);
  PutText(con, 8 + voff, 21, "You've made changes since the last save.", kRed);
  std::string buttons = std::string(b1) + " " + std::string(b2) + " " + std::string(b3);
  PutText(con, 9 + voff, 22, buttons, kRed);

  const int l1 = Len(b1), l2 = Len(b2), l3 = Len(b3);
  const int first[4] = {0, 22, l1 + 23, l1 + l2 + 24};
  const int last[4] = {0, 21 + l1, l1 + l2 + 22, l1 + l2 + l3 + 23};
  const int row = 9 + voff;
  int s = 1;
  for (;;) {
    PaintRegion(con, row, 22, row, l1 + l2 + l3 + 24, kRed);
    PaintRegion(con, row, first[s], row, last[s], kGrey);
    // Without a terminal the answer is the one Enter would give.
    int code = con.Interactive() ? ReadKey(p).code : kKeyEnter;
    if (code == kKeyRight) {
      s = s == 3 ? 1 : s + 1;
    } else if (code == kKeyLeft) {
      s = s == 1 ? 3 : s - 1;
    } else if (code == kKeyEnter || code == kKeyEsc || code == kKeyF10) {
      RestoreRegion(con, 0, 0, saved);
      return code == kKeyEnter ? s : 3;
    }
  }
}

}  // namespace

bool IsCloseKey(int code) {
  return code == kKeyEnter || code == kKeyEsc || code == kKeyF10;
}

void WaitForCloseKey(Program& p) {
  if (!p.console.Interactive()) return;
  while (!IsCloseKey(ReadKey(p).code)) {
  }
}

int MessageBox(Program& p, std::string_view title, std::string_view text, std::string_view b1,
               std::string_view b2, std::string_view b3, int kind) {
  Console& con = p.console;
  con.DiscardKeys();
  const int v = (p.ScreenRows - 25) / 2;
  const int lt = Len(title), lx = Len(text), lb = Len(b1);

  switch (kind) {
    case 1:
    case 2: {
      int w = std::max(lx + 2, kind == 1 ? 13 : 25);
      int l = 39 - (w + 8) / 2;
      int attr = kind == 1 ? kGrey : kRed;
      int top = kind == 1 ? 6 + v : 10 + v;
      Window(con, top, l, top + (kind == 1 ? 5 : 6), l + w + 9, attr);
      PutText(con, top + 1, l + w / 2 - lt / 2 + 5, title, attr);
      PutText(con, top + 2, kind == 1 ? 34 : 28,
              kind == 1 ? "Searching for" : "Could not find the string", attr);
      PutText(con, top + 3, l + w / 2 - lx / 2 + 4, Quoted(text), attr);
      if (kind == 1) break;
      PutText(con, top + 4, l + w / 2 - lb / 2 + 6, b1, kGrey);
      WaitForClose(p, "Could not find the string " + Quoted(text));
      return 0;
    }
    case 3:
    case 7: {
      Window(con, 6 + v, 28, 11 + v, kind == 3 ? 53 : 52, kGrey);
      PutText(con, 7 + v, 38, title, kGrey);
      PutText(con, 8 + v, 33, kind == 3 ? "Reading the file" : "Saving the file", kGrey);
      PutText(con, 9 + v, 41 - lx / 2, text, kGrey);
      break;
    }
    case 4: {
      Window(con, 10 + v, 25, 16 + v, 56, kRed);
      PutText(con, 11 + v, 38, title, kRed);
      PutText(con, 12 + v, 42 - (lx + 12) / 2, "The file " + std::string(text), kRed);
      PutText(con, 13 + v, 30, "is too large for Edit.", kRed);
      PutText(con, 14 + v, 39, b1, kGrey);
      WaitForClose(p, "The file " + std::string(text) + " is too large for Edit.");
      return 0;
    }
    case 5:
    case 8:
    case 9:
    case 10:
    case 11: {
      static constexpr const char* kReasons[] = {"Can't read the file",
                                                 nullptr,
                                                 nullptr,
                                                 "Can't save the file",
                                                 "Can't find the file",
                                                 "Can't find the dir",
                                                 "Check GoldED config"};
      Window(con, 10 + v, 26, 16 + v, 54, kRed);
      PutText(con, 11 + v, 38, title, kRed);
      PutText(con, 12 + v, 31, kReasons[kind - 5], kRed);
      PutText(con, 13 + v, 41 - lx / 2, text, kRed);
      PutText(con, 14 + v, 39, b1, kGrey);
      WaitForClose(p, std::string(kReasons[kind - 5]) + ": " + std::string(text));
      return 0;
    }
    case 6:
      return SaveQuestion(p, v, title, b1, b2, b3);
    default:
      return 0;
  }
  // The progress notes stay up while the caller works: show them now.
  con.Present();
  return 0;
}

int CheckFile(Program& p, std::string_view path) {
  bool found = false;
  try {
    found = !p.fs.List(path).empty();
  } catch (const Failure&) {
    // A path the file system cannot even look at holds no file either.
  }
  if (found) return -1;
  MessageBox(p, " Search ", path, "", "", "", 1);
  MessageBox(p, " Error ", FileNamePart(path), " Ok ", "", "", 9);
  return 0;
}

int CheckDir(Program& p, std::string_view folder) {
  try {
    std::string probe = std::string(folder) + "tempore.tmp";
    TextWriter writer = p.fs.CreateText(probe);
    writer.Close();
    p.fs.Delete(probe);
    return -1;
  } catch (const Failure&) {
  }
  MessageBox(p, " Search ", folder, "", "", "", 1);
  MessageBox(p, " Error ", folder, " Ok ", "", "", 10);
  return 0;
}

void FatalErrorScreen(Program& p, std::string_view routine, int error) {
  Console& con = p.console;
  con.SetColors(7, 0);
  con.ClearScreen();
  PutText(con, 1, 1,
          "Error # " + std::to_string(error) + " in " + std::string(routine) + " function", 7);
  // "Please report this error to the author:" in code page 866.
  PutText(con, 3, 1,
          "\x8F\xAE\xA6\xA0\xAB\xE3\xA9\xE1\xE2\xA0, \xE1\xAE\xAE\xA1\xE9\xA8\xE2\xA5 "
          "\xAE\xA1 \xED\xE2\xAE\xA9 \xAE\xE8\xA8\xA1\xAA\xA5 \xA0\xA2\xE2\xAE\xE0\xE3:",
          7);
  PutText(con, 4, 1, std::string_view(p.ContactLine).substr(0, Console::kCols), 7);
  // Below the report, so whatever the shell prints next does not cover it.
  con.SetCursor(6, 1);
  con.Present();
  EndProcess(0);
}

}  // namespace postrix
