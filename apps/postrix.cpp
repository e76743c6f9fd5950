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

constexpr const char* kUsage =
    "Usage: postrix [AUTO | CHECK] [DEBUG] [VERBOSE]\n"
    "       postrix init FOLDER [OPTIONS]   (see postrix init --help)\n"
    "       postrix --help | --version\n"
    "\n"
    "The mail gateway of a FidoNet point: netmail written in GoldED goes out as\n"
    "e-mail, received e-mail comes in as netmail. Run it in its program folder,\n"
    "the folder that holds postrix.cfg.\n"
    "\n"
    "  (no word)  the main menu (needs a terminal of 80 x 25)\n"
    "  AUTO       one mail exchange without the menu, then the end (also from cron)\n"
    "  CHECK      the same without running the e-mail client's connection script\n"
    "  DEBUG      with AUTO or CHECK: undelivered e-mail files stay in the outbox\n"
    "  VERBOSE    (or -v) with no terminal: every progress line, not only the mails\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 done; 1 an unexpected failure, or the menu without a terminal;\n"
    "2 postrix.cfg missing, unreadable or wrong; 3 a folder, file or setting the\n"
    "exchange needs is missing; 4 another exchange is running in this folder;\n"
    "5 the mail server refused the login (see nmsetup.exe); 6 a received mail could\n"
    "not be imported and was set aside; 7 the e-mail client is not set up.\n";

// --help and --version print and end before the terminal is touched; any other word that
// begins with "--" is a usage error. Other words, "-v" among them, are the command line's. Answers
// the exit status, or -1 to run the program.
int InfoOption(int argc, char** argv, const std::string& version) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (word == "--version") {
      std::printf("postrix %s\n", version.c_str());
      return 0;
    }
    if (word.starts_with("--")) {
      std::fprintf(stderr, "postrix: unknown option %s (see postrix --help)\n", word.c_str());
      return 2;
    }
  }
  return -1;
}

// What made an unattended run end before its work, as the file and line of each problem.
void PrintConfigurationProblems(const postrix::Program& p) {
  for (const std::string& problem : p.ConfigurationProblems) {
    std::fprintf(stderr, "POSTRIX: %s\n", problem.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace postrix;
  if (argc >= 2 && std::string_view(argv[1]) == "init") {
    return RunInit(std::vector<std::string>(argv + 2, argv + argc), RunningProgram(argv[0]),
                   std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1);
  }
  {
    // "v.2.72 " is shown as 2.72.
    std::string version(kVersionText.substr(2));
    while (!version.empty() && version.back() == ' ') version.pop_back();
    int status = InfoOption(argc, argv, version);
    if (status >= 0) return std::fflush(stdout) == 0 ? status : 1;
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
    if (e.status != 0) PrintConfigurationProblems(program);
    std::string why =
        ExitStatusText(e.status, IsUnattended(NormalizeCommandLine(CommandTail(argc, argv))));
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
