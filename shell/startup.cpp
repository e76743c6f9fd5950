#include "shell/startup.h"

#include <cstdio>

#include "platform/error.h"
#include "shell/configuration.h"
#include "shell/exit_program.h"
#include "shell/mail_exchange.h"
#include "shell/main_menu.h"
#include "shell/quiet_output.h"

namespace postrix {

std::string NormalizeCommandLine(std::string_view tail) {
  std::size_t start = tail.find_first_not_of(' ');
  std::string line(start == std::string_view::npos ? std::string_view() : tail.substr(start));
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return line;
}

bool IsUnattended(std::string_view command_line) {
  return command_line.find("AUTO") != std::string_view::npos ||
         command_line.find("CHECK") != std::string_view::npos;
}

std::string ExitStatusText(int status, bool unattended) {
  switch (status) {
    case kExitNoConfiguration:
      if (!unattended) return "postrix.cfg is missing, unreadable or wrong (exit status 2)";
      return "mail exchange not run: postrix.cfg is missing, unreadable or wrong (exit status 2)";
    case kExitRefused:
      return "mail exchange not run: a folder, file or setting it needs is missing (exit status 3)";
    case kExitBusy:
      return "mail exchange not run: another one is running in this program folder (exit status 4)";
    case kExitMailSetAside:
      return "mail exchange ran, but a received mail could not be imported and was set aside "
             "in the e-mail client's failed folder (exit status 6)";
    case kExitLoginRefused:
      return "the mail server refused the login: correct the password or token with nmsetup.exe "
             "(exit status 5)";
    case kExitClientNotSetUp:
      return "the e-mail client is not set up: run nmsetup.exe (exit status 7)";
    default:
      return "";
  }
}

namespace {

// The unattended exchange. LoadConfiguration ends the program itself when postrix.cfg cannot
// be read (through ExitProgram, which has shown the exit screen and cleaned up by then); that
// end is given its own status here.
[[noreturn]] void RunUnattended(Program& p) {
  ExchangeOutcome outcome;
  try {
    LoadConfiguration(p);
    outcome = RunMailExchange(p);
  } catch (const ProcessExit& e) {
    if (e.status != 0) throw;
    EndProcess(kExitNoConfiguration);
  }
  switch (outcome) {
    case ExchangeOutcome::kRan:
      ExitProgram(p, kExitOk);
    case ExchangeOutcome::kRefused:
      ExitProgram(p, kExitRefused);
    case ExchangeOutcome::kBusy:
      ExitProgram(p, kExitBusy);
    case ExchangeOutcome::kSetAside:
      ExitProgram(p, kExitMailSetAside);
    case ExchangeOutcome::kLoginRefused:
      ExitProgram(p, kExitLoginRefused);
    case ExchangeOutcome::kNotSetUp:
      ExitProgram(p, kExitClientNotSetUp);
  }
  ExitProgram(p, kExitError);
}

}  // namespace

void RunPostrix(Program& p, std::string_view command_tail) {
  p.console.SetCursorVisible(false);
  p.ScreenRows = 25;
  p.CommandLine = NormalizeCommandLine(command_tail);
  p.Banner = "     [VELMORA] " + p.VersionText;
  if (IsUnattended(p.CommandLine)) {
    if (QuietRun(p)) p.console.FilterTeletype(QuietLines());
    RunUnattended(p);
  }
  LoadConfiguration(p);
  if (!p.console.Interactive()) {
    std::fputs(
        "POSTRIX: the main menu needs a terminal; start it with AUTO or CHECK for an "
        "unattended mail exchange.\n",
        stderr);
    EndProcess(1);
  }
  MainMenuLoop(p);
}

}  // namespace postrix
