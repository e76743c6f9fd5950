// The address book export.
//
// Both files are replaced in one step (a temporary file renamed over the old one): the tidied
// book goes through "address.tmp", so a crash never leaves the work folder without its
// address book. A failure to read or write them is reported in a box, and the compile program
// is then not run.
#include "shell/address_book.h"

#include "editor/editor.h"
#include "platform/error.h"
#include "platform/files.h"
#include "textui/file_loading.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr std::size_t kNameWidth = 38;

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Runs the compile program in the GoldED folder with the whole screen saved around it, and
// leaves its output on the screen for a second.
void RunCompiler(Program& p) {
  const Settings& s = p.settings;
  std::string screen(4004, '\0');
  SaveRegion(p.console, 1, 1, 25, 80, screen);
  p.console.SetColors(11, 1);
  p.console.ClearScreen();
  bool entered = false;
  try {
    p.fs.ChangeDir(s.GEDPATH.substr(0, s.GEDPATH.size() - 1));
    entered = true;
    p.runner.Run(s.GEDCOMPILE + " -c -f " + s.GEDCONFIG);
    p.fs.ChangeDir("..");
  } catch (const Failure&) {
    // A GoldED folder setting that names no folder: nothing was run; stay where we were.
    if (entered) p.fs.ChangeDir("..");
  }
  PauseForReader(p.clock, p.console);
  RestoreRegion(p.console, 1, 1, screen);
}

}  // namespace

AddressBookFiles TidyAddressBook(std::string_view address_lst, std::string_view gate_address) {
  AddressBookFiles out;
  // Lines end as the editor's loader sees them, so a book ended by LF alone is tidied line by
  // line (and written back with CR LF) rather than as one line.
  std::size_t pos = 0;
  while (pos < address_lst.size()) {
    std::string read = NextTextLine(address_lst, pos);
    std::string_view line = read;
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
    if (!TrimBlanks(line).empty()) out.address_lst += std::string(line) + "\r\n";
    if (line.starts_with(';')) continue;
    int lt = Instr(1, line, "<");
    if (lt == 0) continue;
    int gt = Instr(lt + 1, line, ">");
    if (gt == 0) continue;
    std::string name(TrimBlanks(Mid(line, 1, lt - 1)));
    std::string address(TrimBlanks(Mid(line, gt + 1)));
    if (address.empty()) address = gate_address;
    name.resize(kNameWidth, ' ');
    out.golded_lst += name + "  " + address + "\r\n";
  }
  return out;
}

void ExportAddressBook(Program& p) {
  const Settings& s = p.settings;
  if (!p.fs.IsFile(s.GEDPATH + s.GEDCOMPILE)) {
    MessageBox(p, " Search ", s.GEDCOMPILE, "", "", "", 1);
    MessageBox(p, " Error ", s.GEDCOMPILE, " Ok ", "", "", 9);
    return;
  }
  const std::string book = s.WorkFolder + "address.lst";
  {
    LineBuffer lines;
    SectionList sections;
    if (!LoadVC(p, book, lines, sections)) return;
    EditVC(p, book, lines, sections);
  }
  std::string current = book;
  try {
    AddressBookFiles files = TidyAddressBook(p.fs.ReadAll(book), s.GateAddress);
    current = s.GEDPATH + "golded.lst";
    p.fs.WriteReplacing(current, files.golded_lst);
    current = book;
    p.fs.WriteReplacing(book, files.address_lst, s.WorkFolder + "address.tmp");
  } catch (const Failure&) {
    MessageBox(p, " Error ", FileNamePart(current), " Ok ", "", "", 8);
    return;
  }
  RunCompiler(p);
}

}  // namespace postrix
