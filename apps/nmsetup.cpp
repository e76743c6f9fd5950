// nmsetup.exe [OPTIONS]: the e-mail client's setup program, run in the client's folder.
// Without options it shows the setup form (a terminal is needed); with options it changes
// the settings from the command line, for scripted set-up (nmsetup.exe --help).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "mailclient/client_settings.h"
#include "mailclient/setup_command.h"
#include "mailclient/setup_form.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/terminal_console.h"
#include "textui/program.h"

namespace {

using namespace postrix;

std::string CurrentFolder() {
  std::string buf(4096, '\0');
  if (getcwd(buf.data(), buf.size()) == nullptr) return ".";
  return buf.c_str();
}

std::string Written(const ClientSettings& c) {
  return std::string("Written: nm.cfg, msmtp.cfg and ") +
         std::string(c.fetch == FetchProtocol::kImap ? kImapConfigName : kPopConfigName) +
         " (mode 600).\n";
}

int FromCommandLine(FileSystem& fs, const std::vector<std::string>& words) {
  ClientSettings c = LoadClientSettings(fs);
  SetupRequest request;
  if (std::string err = ApplySetupWords(words, c, request); !err.empty()) {
    std::fprintf(stderr, "nmsetup: %s\n", err.c_str());
    return 2;
  }
  if (request.help) {
    std::fputs(SetupUsage().c_str(), stdout);
    return 0;
  }
  if (request.changes) {
    std::string err = CheckSettings(c);
    if (err.empty()) err = CheckTrustFile(c);
    if (!err.empty()) {
      std::fprintf(stderr, "nmsetup: %s; nothing written\n", err.c_str());
      return 2;
    }
    SaveClientSettings(fs, c);
    std::fputs(Written(c).c_str(), stdout);
  }
  if (request.show) std::fputs(DescribeSettings(c).c_str(), stdout);
  std::fputs(PasswordHelp(c).c_str(), stdout);
  return 0;
}

int WithForm(FileSystem& fs) {
  TerminalConsole console;
  if (!console.Interactive()) {
    console.Restore(false);
    std::fputs(
        "nmsetup: the setup form needs a terminal; see nmsetup.exe --help for the "
        "command line\n",
        stderr);
    return 2;
  }
  HostCommandRunner runner(fs, console);
  SystemClock clock;
  Environment env = Environment::FromProcess();
  Program p(console, fs, runner, clock, env);
  ClientSettings c = LoadClientSettings(fs);
  if (EditClientSettings(p, c)) {
    SaveClientSettings(fs, c);
    ShowLinesWindow(p, " Saved ", Written(c) + "\n" + PasswordHelp(c));
  }
  console.Restore(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  FileSystem fs(CurrentFolder());
  std::vector<std::string> words(argv + 1, argv + argc);
  try {
    return words.empty() ? WithForm(fs) : FromCommandLine(fs, words);
  } catch (const Failure& f) {
    std::fprintf(stderr, "nmsetup: error %d: %s\n", f.code(), f.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nmsetup: %s\n", e.what());
    return 1;
  }
}
