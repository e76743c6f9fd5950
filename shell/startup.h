// The program's entry: start-up, the unattended exchange or the main menu, and the end.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// The command tail as the program keeps it: leading blanks removed, a-z turned into A-Z.
std::string NormalizeCommandLine(std::string_view tail);
// True when the command line asks for an unattended mail exchange ("AUTO" or "CHECK" anywhere).
bool IsUnattended(std::string_view command_line);

// Exit statuses. The main menu always ends with 0; an unattended exchange (AUTO, CHECK) ends
// with 0 when it ran to its end (also when every run of the e-mail client failed: another
// exchange may get through), and otherwise with a status that cron and systemd see as a
// failure. 5 and 7 are exchanges that ran to their end, but whose e-mail client no further
// run can help before the user corrects its settings.
enum ExitStatus : int {
  kExitOk = 0,
  kExitError = 1,            // an unexpected failure, or the main menu asked for without a terminal
  kExitNoConfiguration = 2,  // postrix.cfg missing, unreadable or with wrong lines
  kExitRefused = 3,          // a folder, file or GoldED setting missing, or the Windows guard
  kExitBusy = 4,             // another exchange running in this program folder
  kExitLoginRefused = 5,     // the mail server refused the e-mail client's login
  kExitMailSetAside = 6,     // it ran, but a received mail could not be imported (set aside)
  kExitClientNotSetUp = 7,   // the e-mail client is not set up (nm.cfg, its settings, msmtp/mpop)
};
// The line the program writes on standard error for a status above kExitError; empty for
// the others. `unattended` is false for the main menu, which runs no exchange.
std::string ExitStatusText(int status, bool unattended = true);

// Runs the program on the command tail; never returns (every end goes through ExitProgram, or
// EndProcess(1) when the main menu is asked for without a terminal).
[[noreturn]] void RunPostrix(Program& p, std::string_view command_tail);

}  // namespace postrix
