// postrix [AUTO] [CHECK] [DEBUG]: the gateway, run in its program folder.
// postrix init DIR: makes a program folder (setup/init_command.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/terminal_console.h"
#include "setup/init_command.h"
#include "setup/program_files.h"
#include "shell/startup.h"
#include "textui/program.h"
#include "tools/tools.h"

namespace {

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.c_str();
}

// The command tail as DOS handed it over: the words joined by blanks.
std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace postrix;
  if (argc >= 2 && std::string_view(argv[1]) == "init") {
    return RunInit(std::vector<std::string>(argv + 2, argv + argc), RunningProgram(argv[0]),
                   std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1);
  }
  // Received mail, the netmail made of it, saved attachments and the logs (lists of
  // correspondents) are private, as in a mail store: every file the program, its tools and the
  // e-mail client make is its owner's alone (0600, folders 0700), whatever umask it was given.
  umask(077);
  TerminalConsole console;
  FileSystem fs(CurrentFolder());
  // Our own conversion tools in the work folder are called in this process (platform/command.h).
  InProcessPrograms own_tools;
  for (const tools::Tool& tool : tools::AllTools()) {
    own_tools.Add(tools::ToolMark(tool.name), [run = tool.run](const InProcessCall& c) {
      return run({c.program, c.folder, c.args, c.out, c.err, c.files});
    });
  }
  HostCommandRunner runner(fs, console, &own_tools);
  SystemClock clock;
  Environment env = Environment::FromProcess();
  Program program(console, fs, runner, clock, env);
  try {
    RunPostrix(program, CommandTail(argc, argv));
  } catch (const ProcessExit& e) {
    // Every orderly end has drawn the exit screen; an unattended run that could not do its
    // work says why on standard error once the terminal is back in normal mode.
    console.Restore(true);
    std::string why = ExitStatusText(e.status);
    if (!why.empty()) std::fprintf(stderr, "POSTRIX: %s\n", why.c_str());
    return e.status;
  } catch (const Failure& f) {
    console.Restore(false);
    std::fprintf(stderr, "POSTRIX: error %d: %s\n", f.code(), f.what());
    return 1;
  } catch (const std::exception& e) {
    console.Restore(false);
    std::fprintf(stderr, "POSTRIX: %s\n", e.what());
    return 1;
  }
  return 0;
}
