// The program context: the program-wide values and the platform services, built once in main
// and handed by reference to every operation (no globals).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "textui/address_index.h"

namespace postrix {

// The gateway's FidoNet address when postrix.cfg has no GATEADDRESS line.
inline constexpr std::string_view kDefaultGateAddress = "2:5020/4441";

// The program's version as its screens, log and mail headers show it.
inline constexpr std::string_view kVersionText = "v.2.72 ";

// The settings, named by their configuration keys. Folder settings end with "\".
struct Settings {
  std::string GEDPATH, GEDRUN, GEDCONFIG, GEDCOMPILE;
  std::string DOSMAIL, ARCHIVE, FILES, NETMAIL, SENT;
  std::string ConnectionScript;   // "_local.bat" or "_modem.bat"; empty until CONNECTION is read
  bool FAKEORIGIN = false;        // once set, stays set for the run
  std::string LOGFILE;            // "NUL" at the start of every load
  std::string USERNAME, ADDRESS;  // from the GoldED configuration
  std::string EmailAddress, MailInbox, MailOutbox;  // from nm.cfg
  std::string WorkFolder = "work\\";
  // The FidoNet address of the e-mail gateway node (GATEADDRESS): sender address of imported
  // mail without a FidoNet address, and the default address of an address-book entry.
  std::string GateAddress{kDefaultGateAddress};
  // The CONTACT line's text (code page 866), when postrix.cfg has one.
  std::optional<std::string> CONTACT;
};

struct Program {
  Program(Console& c, FileSystem& f, CommandRunner& r, Clock& k, Environment& e)
      : console(c), fs(f), runner(r), clock(k), env(e) {}

  Console& console;
  FileSystem& fs;
  CommandRunner& runner;
  Clock& clock;
  Environment& env;
  Memory memory;

  Settings settings;
  std::vector<std::string> AddressList{""};  // entries 1..N are AddressList[0..N-1]
  AddressIndex AddressLookup;                // AddressList by e-mail address; follows it itself
  std::array<std::string, 14> MenuTexts{};   // items 1..13; index 0 unused

  std::string CommandLine;
  std::string VersionText{kVersionText};
  std::string Banner = "     [VELMORA] v.2.72 ";
  // Second banner line: exit screen, list-menu header, help window; any length (the windows
  // cut it to the width they have). CONTACT, or a line naming GateAddress by default.
  std::string ContactLine = "Support: postrix@gate.fidonet.example 2:5020/4441";
  int ScreenRows = 25;

  // What the last LoadConfiguration found wrong, one "file:line: what" text each (code page
  // 866); empty when the configuration was read whole.
  std::vector<std::string> ConfigurationProblems;

  std::string SearchText;  // last search text: list menu, editor, viewer
  int EditColumn = 0;      // line editor's cursor column (0 at start: the field opens at 1)
  std::string Clipboard;   // the editor's one-line clipboard
};

}  // namespace postrix
