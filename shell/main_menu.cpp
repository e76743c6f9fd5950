#include "shell/main_menu.h"

#include <span>
#include <string>

#include "editor/editor.h"
#include "platform/error.h"
#include "shell/address_book.h"
#include "shell/configuration.h"
#include "shell/exit_program.h"
#include "shell/mail_exchange.h"
#include "textui/file_loading.h"
#include "textui/help.h"
#include "textui/keys.h"
#include "textui/list_menu.h"
#include "textui/message_box.h"
#include "textui/screen.h"
#include "viewer/viewer.h"

namespace postrix {

namespace {

// The program word of a command line: its text up to the first blank.
std::string ProgramWord(const std::string& command_line) {
  return command_line.substr(0, command_line.find(' '));
}

// Runs an outside program in its folder (a folder setting, ending with "\") and comes back with
// "..", the whole screen saved and restored around it.
void RunOutside(Program& p, const std::string& folder, const std::string& required,
                const std::string& command_line) {
  if (!CheckFile(p, required)) return;
  std::string screen(4004, '\0');
  SaveRegion(p.console, 1, 1, 25, 80, screen);
  p.console.SetColors(7, 0);
  p.console.ClearScreen();
  bool entered = false;
  try {
    p.fs.ChangeDir(folder.substr(0, folder.size() - 1));
    entered = true;
    p.runner.Run(command_line);
    p.fs.ChangeDir("..");
  } catch (const Failure&) {
    // A folder setting that names no folder: nothing was run; stay where we were.
    if (entered) p.fs.ChangeDir("..");
  }
  RestoreRegion(p.console, 1, 1, screen);
}

// Opens a configuration file in the editor; `check` asks for the existence check first.
// Answers whether the editor was opened (the boxes of a failed check or load have been shown).
bool EditFile(Program& p, const std::string& path, bool check, LineBuffer& lines,
              SectionList& sections) {
  if (check && !CheckFile(p, path)) return false;
  if (!LoadVC(p, path, lines, sections)) return false;
  EditVC(p, path, lines, sections);
  return true;
}

void ViewLog(Program& p, LineBuffer& lines, SectionList& sections) {
  const std::string path = p.settings.DOSMAIL + "email.log";
  if (!CheckFile(p, path)) return;
  if (!LoadVC(p, path, lines, sections)) return;
  ViewVC(p, path, lines);
}

void PerformItem(Program& p, int item, int& selection, LineBuffer& lines, SectionList& sections) {
  const Settings& s = p.settings;
  switch (item) {
    case 1:
      RunOutside(p, s.GEDPATH, s.GEDPATH + ProgramWord(s.GEDRUN), s.GEDRUN + " -C" + s.GEDCONFIG);
      break;
    case 2:
      RunMailExchange(p);
      selection = 1;
      break;
    case 3:
      // The settings are read again only after an edit; a file that could not be loaded was
      // not changed here, and reading it would end the program.
      if (EditFile(p, "postrix.cfg", false, lines, sections)) LoadConfiguration(p);
      break;
    case 5:
      ViewLog(p, lines, sections);
      break;
    case 6:
      ExportAddressBook(p);
      break;
    case 7:
      EditFile(p, s.GEDPATH + s.GEDCONFIG, true, lines, sections);
      break;
    case 8:
      RunOutside(p, s.DOSMAIL, s.DOSMAIL + "nmsetup.exe", "nmsetup.exe");
      break;
    case 9:
      EditFile(p, s.DOSMAIL + "chatscr.cfg", true, lines, sections);
      break;
    case 10:
      EditFile(p, s.DOSMAIL + "pppdrc.cfg", true, lines, sections);
      break;
    case 11:
      EditFile(p, s.DOSMAIL + "_modem.bat", true, lines, sections);
      break;
    case 12:
      EditFile(p, s.DOSMAIL + "_local.bat", true, lines, sections);
      break;
    case 13:
      // The item reads "WATTCP.CFG", but the file is wattmp.cfg.
      EditFile(p, s.DOSMAIL + "wattmp.cfg", true, lines, sections);
      break;
    default:  // the separator line
      break;
  }
}

}  // namespace

void MainMenuLoop(Program& p) {
  int selection = 0;
  // The text buffers that every edit and view loads into, kept for the whole run.
  LineBuffer lines;
  SectionList sections;
  for (;;) {
    KeyBar(p, "POSTRIX: Main menu");
    int key =
        ListMenu(p, "", std::span<const std::string>(p.MenuTexts).subspan(1), 3, 7, 13, selection);
    if (key == kKeyEsc || key == kKeyF10) ExitProgram(p);
    if (key == kKeyEnter)
      PerformItem(p, selection == 0 ? 1 : selection, selection, lines, sections);
  }
}

}  // namespace postrix
