#include "shell/startup.h"

#include <cstdio>

#include "platform/error.h"
#include "shell/configuration.h"
#include "shell/exit_program.h"
#include "shell/mail_exchange.h"
#include "shell/main_menu.h"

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

void RunPostrix(Program& p, std::string_view command_tail) {
  p.console.SetCursorVisible(false);
  p.ScreenRows = 25;
  p.CommandLine = NormalizeCommandLine(command_tail);
  p.Banner = "     [VELMORA] " + p.VersionText;
  LoadConfiguration(p);
  if (IsUnattended(p.CommandLine)) {
    RunMailExchange(p);
    ExitProgram(p);
  }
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
