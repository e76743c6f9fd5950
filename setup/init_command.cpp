#include "setup/init_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <ostream>

#include "setup/program_files.h"
#include "setup/program_folder.h"

namespace postrix {

namespace fs = std::filesystem;

namespace {

struct InitWords {
  InitRequest request;
  bool yes = false;
  bool help = false;
  bool has_name = false, has_address = false, has_email = false, has_golded = false;
};

// "~/..." as the shell would have made it: the shell leaves a "~" after "--golded=" alone.
std::string WithHome(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !(path == "~" || path.starts_with("~/"))) return path;
  return home + path.substr(1);
}

// Reads the words; answers the first error (empty when none).
std::string ReadWords(const std::vector<std::string>& words, InitWords& w) {
  struct Option {
    const char* name;
    std::string* value;
    bool* given;
  };
  const Option options[] = {{"--name", &w.request.name, &w.has_name},
                            {"--address", &w.request.address, &w.has_address},
                            {"--email", &w.request.email, &w.has_email},
                            {"--golded", &w.request.golded, &w.has_golded},
                            {"--netmail", &w.request.netmail, nullptr}};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--yes" || word == "-y") {
      w.yes = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      w.help = true;
      continue;
    }
    bool known = false;
    for (const Option& o : options) {
      const std::string name = o.name;
      if (word == name || word.starts_with(name + "=")) {
        known = true;
        if (word == name) {
          if (i + 1 >= words.size()) return name + " needs a value";
          *o.value = words[++i];
        } else {
          *o.value = word.substr(name.size() + 1);
        }
        if (o.given) *o.given = true;
      }
    }
    if (known) continue;
    if (word.starts_with("-") && word != "-") return "unknown option " + word;
    if (!w.request.folder.empty()) return "one program folder only (" + word + ")";
    w.request.folder = word;
  }
  if (!w.help && w.request.folder.empty()) return "the program folder is missing";
  for (std::string* path : {&w.request.folder, &w.request.golded, &w.request.netmail}) {
    *path = WithHome(*path);
  }
  return {};
}

// Asks one question; false at the end of the input.
bool Ask(std::istream& in, std::ostream& out, const std::string& question, std::string& answer) {
  out << question << std::flush;
  if (!std::getline(in, answer)) {
    out << "\n";
    return false;
  }
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  while (!answer.empty() && answer.front() == ' ') answer.erase(0, 1);
  return true;
}

// A GoldED configuration this user probably has: GoldED+'s usual places.
std::string LikelyGoldedConfig() {
  std::vector<fs::path> places;
  for (const char* var : {"GOLDED", "GED"}) {
    if (const char* v = std::getenv(var); v && *v) places.push_back(fs::path(v) / "golded.cfg");
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    places.push_back(fs::path(home) / ".golded" / "golded.cfg");
    places.push_back(fs::path(home) / "golded" / "golded.cfg");
  }
  for (const fs::path& p : places) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

// Asks for each value not given, until it passes its check. False when the input ended.
bool AskMissing(InitWords& w, std::istream& in, std::ostream& out, std::ostream& err) {
  InitRequest& r = w.request;
  if (!w.has_golded) {
    const std::string likely = LikelyGoldedConfig();
    std::string answer;
    const std::string question =
        likely.empty()
            ? "GoldED configuration to use (empty: none, a GoldED folder is made): "
            : "GoldED configuration to use [" + likely + "] (\"none\": a GoldED folder is made): ";
    if (!Ask(in, out, question, answer)) return false;
    r.golded = answer.empty() ? likely : (answer == "none" ? "" : WithHome(answer));
  }
  struct Question {
    bool given;
    const char* text;
    std::string* value;
    std::string (*check)(const std::string&);
    bool needed;
  };
  const Question questions[] = {{w.has_name, "Your name: ", &r.name, CheckName, r.golded.empty()},
                                {w.has_address, "Your FidoNet address (zone:net/node.point): ",
                                 &r.address, CheckFidoAddress, r.golded.empty()},
                                {w.has_email, "Your e-mail address: ", &r.email, CheckEmail, true}};
  for (const Question& q : questions) {
    if (q.given || !q.needed) continue;
    for (;;) {
      if (!Ask(in, out, q.text, *q.value)) return false;
      std::string problem = q.check(*q.value);
      if (problem.empty()) break;
      err << "postrix init: " << problem << "\n";
    }
  }
  return true;
}

std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The title and the names, separated by commas, in lines of at most 79 columns so that an
// 80-column terminal does not break a name; later lines are indented under the title.
void PrintList(std::ostream& out, const char* title, const std::vector<std::string>& names) {
  if (names.empty()) return;
  constexpr std::size_t kWidth = 79;
  const std::string indent = "    ";
  std::string line = title;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string piece = names[i] + (i + 1 < names.size() ? "," : "");
    if (line.size() + 1 + piece.size() > kWidth && line.size() > indent.size()) {
      out << line << "\n";
      line = indent + piece;
    } else {
      line += " " + piece;
    }
  }
  out << line << "\n";
}

// Runs the e-mail client's setup form in its folder and waits for it.
int RunSetupForm(const fs::path& client_folder) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(client_folder.c_str()) != 0) ::_exit(127);
    ::execl("./nmsetup.exe", "nmsetup.exe", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "postrix" when that name on PATH finds this program, else its whole path.
std::string CommandName(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(pos, end - pos)) / "postrix";
    std::error_code ec;
    if (end > pos && ::access(candidate.c_str(), X_OK) == 0)
      return fs::equivalent(candidate, program, ec) ? "postrix" : Quoted(program);
    pos = end + 1;
  }
  return Quoted(program);
}

}  // namespace

std::string InitUsage() {
  return "usage: postrix init [OPTIONS] DIR\n"
         "Makes DIR a POSTRIX program folder, or brings the one there up to date.\n"
         "\n"
         "  --name=TEXT          your name (the GoldED configuration's USERNAME)\n"
         "  --address=Z:N/F.P    your FidoNet point address (its ADDRESS)\n"
         "  --email=ADDRESS      your e-mail address, name@domain\n"
         "  --golded=FILE        an existing GoldED configuration: its folder is linked in as\n"
         "                       golded\\ and never changed; its netmail area is used\n"
         "  --netmail=FOLDER     the netmail folder, when that configuration names none\n"
         "  --yes                ask nothing (what is not given stays empty or is made up)\n"
         "  --help               this text\n"
         "\n"
         "Run again on a program folder it refreshes the conversion tools, the e-mail\n"
         "client's setup program and connection scripts, and keeps every file of yours.\n";
}

int RunInit(const std::vector<std::string>& words, const std::string& program, std::istream& in,
            std::ostream& out, std::ostream& err, bool terminal) {
  InitWords w;
  if (std::string problem = ReadWords(words, w); !problem.empty()) {
    err << "postrix init: " << problem << "\n"
        << "Try 'postrix init --help'.\n";
    return 2;
  }
  if (w.help) {
    out << InitUsage();
    return 0;
  }
  InitRequest& r = w.request;
  using Check = std::string (*)(const std::string&);
  const struct {
    bool given;
    const std::string* value;
    Check check;
  } given_values[] = {{w.has_name, &r.name, CheckName},
                      {w.has_address, &r.address, CheckFidoAddress},
                      {w.has_email, &r.email, CheckEmail}};
  for (const auto& g : given_values) {
    if (!g.given) continue;
    if (std::string problem = g.check(*g.value); !problem.empty()) {
      err << "postrix init: " << problem << "\n";
      return 2;
    }
  }
  std::string missing;
  ProgramFiles files = FindProgramFiles(program, missing);
  if (files.files.empty()) {
    err << "postrix init: " << missing << "\n";
    return 1;
  }
  std::string why;
  if (!UsableFolder(r.folder, why)) {
    err << "postrix init: " << why << "\n";
    return 1;
  }
  // A program folder there already keeps its settings: nothing to ask.
  std::error_code ec;
  const bool existing = fs::exists(fs::path(r.folder) / "postrix.cfg", ec);
  if (!existing && !w.yes && !AskMissing(w, in, out, err)) {
    err << "postrix init: no answer; give the values as options (postrix init --help)\n";
    return 2;
  }
  if (!existing && r.golded.empty()) {
    if (r.name.empty() || r.address.empty()) {
      err << "postrix init: without a GoldED configuration --name and --address are needed\n";
      return 2;
    }
  }

  InitReport report = MakeProgramFolder(r, files);
  if (!report.error.empty()) {
    err << "postrix init: " << report.error << "\n";
    return 1;
  }
  const fs::path dir = fs::absolute(r.folder).lexically_normal();
  out << (report.fresh ? "Program folder made: " : "Program folder brought up to date: ")
      << dir.string() << "\n";
  PrintList(out, "  made:", report.made);
  PrintList(out, "  refreshed:", report.refreshed);
  PrintList(out, "  left alone (yours):", report.kept);
  for (const std::string& note : report.notes) out << "  " << note << "\n";
  if (!r.golded.empty() && (w.has_name || w.has_address)) {
    out << "  --name and --address were not used: the name and address are the GoldED "
           "configuration's USERNAME and ADDRESS\n";
  }

  const fs::path client = dir / "nmail";
  const bool client_set = fs::exists(client / "msmtp.cfg", ec);
  if (!client_set && terminal && !w.yes) {
    std::string answer;
    if (Ask(in, out, "Set up the mailbox now with nmsetup.exe? [Y/n] ", answer) &&
        (answer.empty() || answer == "y" || answer == "Y" || answer == "yes")) {
      if (RunSetupForm(client) != 0) err << "postrix init: nmsetup.exe did not finish\n";
    }
  }
  if (!fs::exists(client / "msmtp.cfg", ec)) {
    out << "Next, the mailbox: cd " << Quoted(client.string()) << " && ./nmsetup.exe\n"
        << "  (./nmsetup.exe --help: the same from the command line)\n";
  }
  out << "Then: cd " << Quoted(dir.string()) << " && " << CommandName(program) << "\n";
  return 0;
}

}  // namespace postrix
