// terminal_probe: drives the terminal console for the terminal's end-to-end tests.
//
// On a terminal it paints code page 866 glyphs in several colours, shows each key it reads as
// "Key #n: name" on row 21, and ends on F10 with an exit screen left on the main screen
// (banner at row 1 column 7, a contact line on row 2, the shell going on at row 3).
// Ctrl+O hands the terminal to `/bin/sh -c "$PROBE_OUTSIDE"` and takes it back; Ctrl+K and
// Ctrl+V crash the probe (SIGSEGV, abort) to show that the terminal is restored anyway.
// Without a terminal it writes a few teletype lines and checks that nothing waits.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/key_decoder.h"
#include "platform/terminal_console.h"

namespace {

using postrix::Key;
using postrix::TerminalConsole;

void Put(TerminalConsole& con, int row, int col, std::string_view text, std::uint8_t attr) {
  for (char c : text) {
    if (col > TerminalConsole::kCols) break;
    con.At(row, col++) = postrix::Cell{static_cast<std::uint8_t>(c), attr};
  }
}

std::string KeyName(const Key& k) {
  std::string name = k.shift ? "Shift+" : "";
  if (k.ch == 0) {
    switch (k.scan) {
      case 14:
        return name + "Alt+Backspace";
      case 15:
        return name + "BackTab";
      case 71:
        return name + "Home";
      case 72:
        return name + "Up";
      case 73:
        return name + "PgUp";
      case 75:
        return name + "Left";
      case 77:
        return name + "Right";
      case 79:
        return name + "End";
      case 80:
        return name + "Down";
      case 81:
        return name + "PgDn";
      case 82:
        return name + "Ins";
      case 83:
        return name + "Del";
      case 117:
        return name + "Ctrl+End";
      case 119:
        return name + "Ctrl+Home";
      default:
        if (k.scan >= 59 && k.scan <= 68) return name + "F" + std::to_string(k.scan - 58);
        return name + "scan " + std::to_string(k.scan);
    }
  }
  switch (k.ch) {
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    default:
      break;
  }
  if (k.ch < 32) return "Ctrl+" + std::string(1, static_cast<char>('A' + k.ch - 1));
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", k.ch);
  return "char " + std::string(hex) + " " + std::string(1, static_cast<char>(k.ch));
}

void Paint(TerminalConsole& con) {
  con.SetColors(7, 0);
  con.ClearScreen();
  Put(con, 1, 1, std::string(80, ' '), 0x1E);
  Put(con, 1, 2, "POSTRIX terminal probe", 0x1E);
  Put(con, 2, 1, "pid " + std::to_string(getpid()), 0x07);
  std::string glyphs;
  for (int b = 1; b < 32; ++b) glyphs += static_cast<char>(b);
  glyphs += '\x7f';
  Put(con, 3, 1, glyphs, 0x07);
  Put(con, 5, 1, "\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb", 0x30);  // ╔══════════╗
  Put(con, 6, 1, "\xba \x8f\xe0\xa8\xa2\xa5\xe2 \x01 \xba", 0x30);  // ║ Привет ☺ ║
  Put(con, 7, 1, "\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc", 0x30);  // ╚══════════╝
  Put(con, 9, 1, "Bright", 0x4F);
  Put(con, 9, 10, "Grey", 0x70);
  Put(con, 9, 20, "Blink", 0x9E);
  Put(con, 9, 30, "Cyan", 0x1B);
  for (int i = 0; i < 16; ++i)
    Put(con, 10, 1 + i, std::string(1, "0123456789ABCDEF"[i]), static_cast<std::uint8_t>(i));
  for (int i = 0; i < 8; ++i) Put(con, 11, 1 + i, "x", static_cast<std::uint8_t>(i << 4 | 15));
  std::string letters;
  for (int b = 0x80; b < 0xB0; ++b) letters += static_cast<char>(b);
  for (int b = 0xE0; b < 0xF2; ++b) letters += static_cast<char>(b);
  Put(con, 12, 1, letters, 0x07);
  Put(con, 21, 1, "Key #0: none", 0x07);
  con.SetCursor(23, 5);
  con.SetCursorVisible(true);
}

void RunOutside(TerminalConsole& con) {
  const char* command = std::getenv("PROBE_OUTSIDE");
  con.HandOver();
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command ? command : "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status;
  if (child > 0) waitpid(child, &status, 0);
  con.TakeBack();
}

int ExitScreen(TerminalConsole& con) {
  con.SetColors(7, 0);
  con.ClearScreen();
  Put(con, 1, 7, "POSTRIX probe banner", 0x0E);
  Put(con, 2, 1, "Contact: probe@example.org", 0x07);
  con.SetCursor(3, 1);
  con.Restore(true);
  return 0;
}

int Teletype(TerminalConsole& con) {
  con.WriteLine("POSTRIX terminal probe");
  con.WriteLine("\x8f\xe0\xa8\xa2\xa5\xe2 \xc9\xcd\xbb");  // "Привет ╔═╗"
  con.Write("Counting:");
  for (int n = 3; n >= 0; --n) {
    con.SetCursor(con.CursorRow(), 11);
    con.Write(std::to_string(n));
  }
  con.WriteLine("");
  Key k = con.ReadKeyRaw();
  con.WriteLine(k == Key{13, 0, false} ? "Key: Enter" : "Key: " + KeyName(k));
  con.WriteLine(con.KeyWaiting() ? "Waiting: yes" : "Waiting: no");
  con.WriteLine(con.WaitForKey(10) ? "Waited: key" : "Waited: none");
  con.Write("Last line");
  con.Restore(true);
  return 0;
}

}  // namespace

int main() {
  TerminalConsole con;
  if (!con.Interactive()) return Teletype(con);
  Paint(con);
  for (int n = 1;; ++n) {
    Key k = con.ReadKeyRaw();
    if (k == Key{0, postrix::kScanF10, false}) return ExitScreen(con);
    Put(con, 21, 1, std::string(80, ' '), 0x07);
    Put(con, 21, 1, "Key #" + std::to_string(n) + ": " + KeyName(k), 0x07);
    if (k.ch == 15) RunOutside(con);      // Ctrl+O
    if (k.ch == 11) std::raise(SIGSEGV);  // Ctrl+K
    if (k.ch == 22) std::abort();         // Ctrl+V
  }
}
