#include "reader/msg_command.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/terminal_console.h"
#include "platform/virtual_console.h"
#include "reader/browser.h"
#include "reader/msg_verbs.h"
#include "reader/terminal_charset.h"
#include "shell/configuration.h"

namespace postrix {
namespace msgtool {

constexpr const char* kTool = "postrix-msg";

void Out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Err(std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", kTool, static_cast<int>(line.size()), line.data());
}

std::string FailureText(const Failure& f) {
  switch (f.code()) {
    case kErrFileNotFound:
      return "not found";
    case kErrPathNotFound:
      return "no such folder";
    case kErrPermissionDenied:
    case kErrPathAccess:
      return "permission denied";
    case kErrDiskFull:
      return "the disk is full";
    case kErrFileExists:
      return "already exists";
    default:
      return f.what();
  }
}

// The area folder of a verb: NETMAIL, or SENT.
std::string AreaFolder(Program& p, bool sent) {
  const std::string key = sent ? "SENT" : "NETMAIL";
  const std::string folder = sent ? p.settings.SENT : p.settings.NETMAIL;
  if (folder.empty() || folder == "\\") throw Refused{"postrix.cfg names no " + key + " folder"};
  if (!p.fs.IsDir(folder.substr(0, folder.size() - 1))) {
    throw Refused{"the " + key + " folder " + folder + " does not exist"};
  }
  return folder;
}

AreaMessage ReadNumbered(Program& p, const std::string& folder, long long number) {
  const auto path = FindMessage(p, folder, number);
  if (!path) throw Refused{"no message " + std::to_string(number) + " in " + folder};
  try {
    return ReadAreaMessage(p, *path);
  } catch (const Failure& f) {
    throw Refused{*path +
                  " cannot be read: " + (f.code() == kErrInputPastEnd ? f.what() : FailureText(f))};
  }
}

namespace {

// The program folder's context, its settings loaded.
struct Folder {
  Folder(const std::string& hostDir, std::unique_ptr<Console> c)
      : console(std::move(c)),
        fs(hostDir),
        runner(fs, *console),
        env(Environment::FromProcess()),
        p(*console, fs, runner, clock, env) {}
  std::unique_ptr<Console> console;
  FileSystem fs;
  HostCommandRunner runner;
  SystemClock clock;
  Environment env;
  Program p;
};

std::unique_ptr<Folder> OpenFolder(const std::string& dir, std::unique_ptr<Console> console) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(dir, ec);
  if (ec || !std::filesystem::is_directory(path, ec)) throw Refused{dir + ": no such folder"};
  const std::string host = std::filesystem::canonical(path, ec).string();
  auto folder = std::make_unique<Folder>(host, std::move(console));
  Program& p = folder->p;
  if (!p.fs.IsFile("postrix.cfg")) {
    throw Refused{dir + " is no POSTRIX program folder: it has no postrix.cfg (give -C DIR)"};
  }
  try {
    ReadConfiguration(p);
  } catch (const Failure& f) {
    throw Refused{"cannot read the configuration in " + dir + ": " + FailureText(f)};
  }
  return folder;
}

int Browse(const std::string& dir) {
  TerminalOptions options = TerminalOptions::FromEnvironment();
  if (!isatty(options.input_fd) || !isatty(options.output_fd) || options.term.empty() ||
      options.term == "dumb") {
    throw Refused{"browse needs a terminal"};
  }
  auto console = std::make_unique<TerminalConsole>(options);
  TerminalConsole& terminal = *console;
  std::unique_ptr<Folder> folder = OpenFolder(dir, std::move(console));
  AreaFolder(folder->p, false);
  try {
    BrowseNetmail(folder->p);
  } catch (const ProcessExit&) {
  } catch (...) {
    terminal.Restore(false);
    throw;
  }
  terminal.Restore(false);
  return kMsgOk;
}

int Run(const std::vector<std::string>& args) {
  std::string dir = ".";
  std::optional<TerminalCharset> charset;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "-C" || w == "--charset") {
      if (i + 1 >= args.size()) throw UsageError{w + " needs a value", ""};
      if (w == "-C") {
        dir = args[++i];
      } else if (!(charset = CharsetByName(args[++i]))) {
        throw UsageError{"unknown character set " + args[i] + " (UTF-8, KOI8-R, CP1251, CP866)",
                         ""};
      }
    } else if (w.starts_with("-C") && w.size() > 2) {
      dir = w.substr(2);
    } else if (w == "--help" || w == "-h") {
      Out(HelpText(""));
      return kMsgOk;
    } else if (w == "--version") {
      Out("postrix-msg 2.72\n");
      return kMsgOk;
    } else if (w.starts_with("-")) {
      throw UsageError{"unknown option " + w, ""};
    } else {
      break;
    }
  }
  if (i >= args.size()) throw UsageError{"no verb given", ""};
  const std::string verb = args[i];
  if (!IsVerb(verb)) throw UsageError{"unknown verb " + verb, ""};
  for (std::size_t k = i + 1; k < args.size() && args[k] != "--"; ++k) {
    if (args[k] == "--help" || args[k] == "-h") {
      Out(HelpText(verb));
      return kMsgOk;
    }
  }
  const TerminalCharset set = charset.value_or(CharsetFromLocale());
  if (verb == "browse") {
    VerbArgs(verb, args, i + 1, {}, {}).NoPositional();
    return Browse(dir);
  }
  static const std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>>
      kOptions = {
          {"list", {{"--new", "--json", "--sent"}, {}}},
          {"show", {{"--peek", "--kludges", "--raw", "--sent"}, {}}},
          {"write", {{"--force"}, {"--to", "--subject", "--attach", "--address"}}},
          {"reply", {{"--force"}, {"--attach"}}},
          {"delete", {{"--sent"}, {}}},
          {"mark", {{"--read", "--unread", "--send"}, {}}},
      };
  const auto& [flags, valued] = kOptions.at(verb);
  const VerbArgs a(verb, args, i + 1, flags, valued);
  auto console = std::make_unique<VirtualConsole>();
  console->SetInteractive(false);
  std::unique_ptr<Folder> folder = OpenFolder(dir, std::move(console));
  Program& p = folder->p;
  if (verb == "list") return List(p, a, set);
  if (verb == "show") return Show(p, a, set);
  if (verb == "delete") return Delete(p, a);
  if (verb == "mark") return Mark(p, a);
  if (verb == "write") return Write(p, a, set);
  return Reply(p, a, set);
}

}  // namespace
}  // namespace msgtool

int RunMsgTool(const std::vector<std::string>& args) {
  using namespace msgtool;
  try {
    return Run(args);
  } catch (const Refused& r) {
    Err(r.why);
    return kMsgRefused;
  } catch (const UsageError& u) {
    Err(u.why);
    std::fprintf(stderr, "Try 'postrix-msg %s%s--help'.\n", u.verb.c_str(),
                 u.verb.empty() ? "" : " ");
    return kMsgUsage;
  } catch (const Failure& f) {
    Err(FailureText(f));
    return kMsgRefused;
  }
}

}  // namespace postrix
