#include "setup/program_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/cp866.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "setup/golded_netmail.h"
#include "setup/host_files.h"
#include "shell/configuration.h"
#include "shell/nm_config.h"
#include "textui/program.h"

namespace postrix {

namespace fs = std::filesystem;

namespace {

// What a program folder holds at its top: anything else in an existing folder means it is
// somebody else's folder (a home folder, a project), which init refuses to fill.
const char* const kFolderNames[] = {"postrix.cfg", "postrix.log", "work",    "golded", "nmail",
                                    "netmail",     "sent",        "archive", "files"};

// The record of the connection scripts as init last wrote them, to tell the user's changes
// from ours when the scripts are refreshed.
const char kRecordName[] = "init.lst";

std::string ToLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// LF line ends as CR LF, the program's text files' form; CR LF stays.
std::string DosLines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A stable digest of a file's bytes (64-bit FNV-1a), to see whether it changed.
std::string Digest(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The names of a path in the program's own spelling ("nmail\nm.cfg").
std::string Dos(std::string_view rel) {
  std::string out(rel);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

// Decodes UTF-8 into code page 866; false when a character has no place there.
bool Utf8ToCp866(std::string_view utf8, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int more;
    if (c < 0x80) {
      cp = c;
      more = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      more = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      more = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      more = 3;
    } else {
      return false;
    }
    if (more > 0 && i + more >= utf8.size()) return false;
    for (int k = 1; k <= more; ++k) {
      unsigned char d = static_cast<unsigned char>(utf8[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += 1 + more;
    std::optional<std::uint8_t> b = Cp866FromUnicode(cp);
    if (!b || *b < 32) return false;
    out += static_cast<char>(*b);
  }
  return true;
}

// A host folder as a folder setting: relative to the program folder when inside it, else from
// the root ("\home\ivan\fido\netmail"). Empty when a name holds a backslash, which a setting
// cannot spell.
std::string FolderSetting(const fs::path& folder, const fs::path& program_folder) {
  const fs::path rel = folder.lexically_relative(program_folder);
  const bool inside = !rel.empty() && *rel.begin() != "..";
  const std::string text = inside ? rel.generic_string() : folder.generic_string();
  if (text.find('\\') != std::string::npos) return {};
  return Dos(text);
}

// Everything below works inside one program folder and collects the report as it goes.
class FolderMaker {
 public:
  FolderMaker(const InitRequest& r, const ProgramFiles& files, InitReport& report)
      : r_(r), files_(files), report_(report), dir_(fs::absolute(r.folder).lexically_normal()) {}

  void Run() {
    if (!dir_.has_filename()) dir_ = dir_.parent_path();
    std::string why;
    if (!UsableFolder(dir_.string(), why)) throw FolderError(why);
    report_.fresh = !PathExists(dir_ / "postrix.cfg");
    if (!PathExists(dir_)) {
      std::error_code ec;
      fs::create_directories(dir_, ec);
      if (ec) FolderFail("make the folder", dir_, ec.value());
    } else if (::access(dir_.c_str(), W_OK) != 0) {
      FolderFail("write in the folder", dir_, errno);
    }
    // What an init killed half-way left at the top; deeper ones are written again over.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_, ec)) {
      if (e.path().filename().string().ends_with(kTemporaryEnd)) ::unlink(e.path().c_str());
    }
    ReadRecord();
    for (const char* f :
         {"work", "nmail", "nmail/in", "nmail/out", "nmail/spool", "sent", "archive", "files"}) {
      Folder(f);
    }
    std::string netmail_setting = "netmail";
    if (!r_.golded.empty()) {
      netmail_setting = LinkGolded();
    } else {
      OwnGolded();
    }
    ConfigFile(netmail_setting);
    WorkFolder();
    ClientFolder();
    WriteRecord();
    CheckGoldedNames();
  }

 private:
  // Folders are made without a word in the report: the files in them say enough.
  void Folder(const std::string& rel) { MakeFolderAt(dir_ / rel); }

  // A file of the user's: written when missing, else left as it is.
  void UserFile(const std::string& rel, std::string_view bytes, mode_t mode = 0644) {
    if (CreateFile(dir_ / rel, bytes, mode)) {
      report_.made.push_back(Dos(rel));
    } else {
      report_.kept.push_back(Dos(rel));
    }
  }

  // A file of the program's own: always brought up to date.
  void OwnFile(const std::string& rel, std::string_view bytes, mode_t mode) {
    const bool was = PathExists(dir_ / rel);
    ReplaceFile(dir_ / rel, bytes, mode);
    (was ? report_.refreshed : report_.made).push_back(Dos(rel));
  }

  std::string Installed(const std::string& name) {
    std::optional<std::string> bytes = ReadWhole(fs::path(files_.files) / name);
    if (!bytes) throw FolderError("cannot read " + (fs::path(files_.files) / name).string());
    return *bytes;
  }

  void ConfigFile(const std::string& netmail) {
    const bool own = r_.golded.empty();
    std::string gedrun = "golded.bat", gedcompile = "gedcomp.bat", gedconfig = "golded.cfg";
    if (!own) {
      gedconfig = fs::path(r_.golded).filename().string();
      gedrun = GoldedProgram({"gedlnx", "golded"}, "menu item 1 (GoldED)");
      gedcompile = GoldedProgram({"gnlnx", "goldnode"}, "menu item 6 (the address book)");
    }
    UserFile("postrix.cfg",
             Lines({"GEDPATH golded", "GEDRUN " + gedrun, "GEDCONFIG " + gedconfig,
                    "GEDCOMPILE " + gedcompile, "DOSMAIL nmail", "ARCHIVE archive", "FILES files",
                    "NETMAIL " + netmail, "SENT sent", "CONNECTION local", "LOGFILE postrix.log"}));
  }

  // The first of GoldED's program names found in its folder; the first name, with a note,
  // when none is there (its folder is GoldED's, not ours to add to).
  std::string GoldedProgram(std::initializer_list<const char*> names, const std::string& item) {
    const fs::path folder = fs::absolute(r_.golded).parent_path();
    for (const char* n : names) {
      if (::access((folder / n).c_str(), X_OK) == 0) return n;
    }
    const char* first = *names.begin();
    report_.notes.push_back(item + " runs " + first + " in golded\\ (" + folder.string() +
                            "), which is not there: put a link to the program there, or name "
                            "another program of that folder in postrix.cfg");
    return first;
  }

  // golded\ as a link to the folder of the user's GoldED configuration. Answers the netmail
  // folder setting.
  std::string LinkGolded() {
    const fs::path cfg = fs::absolute(r_.golded).lexically_normal();
    const fs::path folder = cfg.parent_path();
    std::optional<std::string> text = ReadWhole(cfg);
    if (!text) FolderFail("read the GoldED configuration", cfg, errno ? errno : ENOENT);
    const fs::path link = dir_ / "golded";
    struct stat st;
    if (::lstat(link.c_str(), &st) != 0) {
      if (::symlink(folder.c_str(), link.c_str()) != 0) FolderFail("make the link", link, errno);
      report_.made.push_back("golded\\ (a link to " + folder.string() + ")");
    } else {
      std::error_code ec;
      if (!fs::equivalent(link, folder, ec)) {
        report_.notes.push_back("golded\\ is not GoldED's folder " + folder.string() +
                                ": left as it is (remove it and run init again to link it)");
      }
      report_.kept.push_back("golded\\");
    }

    fs::path netmail;
    std::string where = "--netmail";
    if (!r_.netmail.empty()) {
      netmail = fs::absolute(r_.netmail);
    } else {
      std::string problem;
      auto include = [&](const std::string& name) -> std::optional<std::string> {
        return ReadWhole(folder / HostPath(name));
      };
      // GoldED+ reads a fidoconfig named by no file from $FIDOCONFIG, as husky's tools do.
      const char* env = std::getenv("FIDOCONFIG");
      std::optional<GoldedNetmail> found = FindGoldedNetmail(
          *text, cfg.filename().string(), include, problem, env ? env : "/etc/fido/config");
      if (!found) {
        throw FolderError((problem.empty()
                               ? "the GoldED configuration " + cfg.string() +
                                     " names no netmail area of *.msg files (AREADEF ... Net Opus "
                                     "FOLDER)"
                               : problem) +
                          "; give the netmail folder with --netmail=FOLDER");
      }
      netmail = folder / HostPath(found->folder);
      where = found->where;
    }
    netmail = netmail.lexically_normal();
    if (!netmail.has_filename()) netmail = netmail.parent_path();
    report_.notes.push_back("netmail folder: " + netmail.string() + " (" + where + ")");
    if (!fs::is_directory(netmail)) {
      MakeFolderAt(netmail);
      report_.made.push_back(netmail.string() + "/");
    }
    // Inside GoldED's folder the setting goes through the link, so the program folder stays
    // whole when both are moved together.
    std::string setting;
    const fs::path in_golded = netmail.lexically_relative(folder);
    if (!in_golded.empty() && *in_golded.begin() != "..") {
      setting = FolderSetting(dir_ / "golded" / in_golded, dir_);
    } else {
      setting = FolderSetting(netmail, dir_);
    }
    if (setting.empty())
      throw FolderError("the netmail folder " + netmail.string() + " has a \\ in a name");
    return setting;
  }

  // A GoldED folder of our own: a small configuration and the netmail tool in GoldED's place.
  void OwnGolded() {
    const fs::path link = dir_ / "golded";
    struct stat st;
    if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // The folder of a GoldED set up before: never written through the link.
      report_.kept.push_back("golded\\");
      return;
    }
    Folder("netmail");
    Folder("golded");
    std::string name;
    Utf8ToCp866(r_.name, name);
    UserFile(
        "golded/golded.cfg",
        Lines({"; GoldED configuration. POSTRIX reads the USERNAME and ADDRESS lines.",
               "USERNAME " + name, "ADDRESS " + r_.address,
               "AREADEF NETMAIL \"Netmail\" 0 Net Opus ../netmail/ " + r_.address + " (Loc Pvt)"}));
    std::string msg = files_.postrix_msg.empty() ? "postrix-msg" : files_.postrix_msg;
    std::string quoted = "'";
    for (char c : msg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    UserFile("golded/golded.bat",
             "# GoldED's place in this program folder: the netmail tool's full-screen reader.\n"
             "msg=" +
                 quoted +
                 "\n"
                 "[ -x \"$msg\" ] || msg=$(command -v postrix-msg) || msg=\n"
                 "if [ -n \"$msg\" ]; then cd .. && exec \"$msg\" browse; fi\n"
                 "echo \"The netmail tool postrix-msg is not installed. Netmail messages:\"\n"
                 "ls ../netmail\n"
                 "printf 'Press Enter to return to POSTRIX... '\n"
                 "read -r _ || true\n",
             0755);
    UserFile("golded/gedcomp.bat",
             "# GoldED's compile program in this program folder: there is no GoldED to compile\n"
             "# the name list golded.lst for; the netmail tool reads the address book itself.\n"
             "echo \"GoldED name list written (golded.lst); no GoldED here to compile it.\"\n",
             0755);
  }

  void WorkFolder() {
    const bool had = PathExists(dir_ / "work" / kToolNames.front());
    for (const std::string& tool : kToolNames)
      ReplaceFile(dir_ / "work" / tool, Installed(tool), 0755);
    (had ? report_.refreshed : report_.made).push_back("the conversion tools in work\\");
    UserFile("work/ADDRESS.LST",
             Lines({"; Address book: a name, <e-mail address>, and a FidoNet address if any."}));
  }

  void ClientFolder() {
    std::string user = r_.email, domain;
    if (std::size_t at = r_.email.find('@'); at != std::string::npos) {
      user = r_.email.substr(0, at);
      domain = r_.email.substr(at + 1);
    }
    UserFile("nmail/nm.cfg", MakeNmConfig(domain, "in", "out", user));
    UserFile("nmail/dummy.cfg", "");
    for (const std::string& script : kClientScripts) Script("nmail/" + script);
    std::optional<std::string> setup = ReadWhole(files_.nmsetup);
    if (!setup) FolderFail("read", files_.nmsetup, errno ? errno : ENOENT);
    OwnFile("nmail/nmsetup.exe", *setup, 0755);
    UserFile("nmail/email.log",
             Lines({"NetMail DOS mail log: each session of _LOCAL.BAT or _MODEM.BAT adds its "
                    "lines here."}));
    for (const std::string& note : kClientNotes) {
      std::optional<std::string> text = ReadWhole(fs::path(files_.files) / note);
      if (text) UserFile("nmail/" + note, DosLines(*text));
    }
    for (const char* settings : {"nmail/msmtp.cfg", "nmail/mpop.cfg", "nmail/getmail.cfg"}) {
      if (PathExists(dir_ / settings)) report_.kept.push_back(Dos(settings));
    }
  }

  // A connection script: the main menu edits it, so a copy the user has changed since init
  // wrote it is kept and the new one goes beside it as *.new.
  void Script(const std::string& rel) {
    const std::string bytes = DosLines(Installed(fs::path(rel).filename().string()));
    std::optional<std::string> now = ReadWhole(dir_ / rel);
    const std::string key = ToLower(fs::path(rel).filename().string());
    if (now && *now != bytes && (!record_.count(key) || record_[key] != Digest(*now))) {
      fs::path beside = dir_ / rel;
      beside.replace_extension(".new");
      ReplaceFile(beside, bytes, 0755);
      report_.kept.push_back(Dos(rel));
      report_.notes.push_back(Dos(rel) + " has changes of yours: kept; the new one is " +
                              Dos(beside.lexically_relative(dir_).string()));
      return;
    }
    if (now && *now == bytes) {
      record_[key] = Digest(bytes);
      return;
    }
    OwnFile(rel, bytes, 0755);
    record_[key] = Digest(bytes);
  }

  void ReadRecord() {
    std::optional<std::string> text = ReadWhole(dir_ / "work" / kRecordName);
    if (!text) return;
    std::istringstream in(*text);
    std::string name, digest;
    while (in >> name >> digest) record_[name] = digest;
  }

  void WriteRecord() {
    std::string text =
        "; The connection scripts as postrix init last wrote them (to see your changes).\n";
    for (const auto& [name, digest] : record_) text += name + " " + digest + "\n";
    ReplaceFile(dir_ / "work" / kRecordName, text);
  }

  // What the program itself reads from the GoldED configuration, by its own loader.
  void CheckGoldedNames() {
    VirtualConsole console;
    console.SetInteractive(false);
    FileSystem files(dir_.string());
    struct NoCommands : CommandRunner {
      void Run(std::string_view) override {}
    } runner;
    SystemClock clock;
    Environment env{{}};
    Program p(console, files, runner, clock, env);
    try {
      LoadConfiguration(p);
    } catch (...) {
      report_.notes.push_back("postrix.cfg could not be read: POSTRIX will not start here");
      return;
    }
    const Settings& s = p.settings;
    const std::string cfg = s.GEDPATH + s.GEDCONFIG;
    if (!files.IsFile(cfg)) {
      report_.notes.push_back("the GoldED configuration " + cfg + " is missing");
      return;
    }
    for (auto [key, value] : {std::pair{"USERNAME", &s.USERNAME}, {"ADDRESS", &s.ADDRESS}}) {
      if (value->empty()) {
        report_.notes.push_back(std::string("the GoldED configuration has no ") + key +
                                " line, which the mail exchange needs: add one (\"" + key +
                                " ...\" at the start of a line)");
      } else {
        report_.notes.push_back(std::string("GoldED's ") + key + ": " + Cp866ToUtf8(*value));
      }
    }
  }

  static fs::path HostPath(std::string text) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return text;
  }

  const InitRequest& r_;
  const ProgramFiles& files_;
  InitReport& report_;
  fs::path dir_;
  std::map<std::string, std::string> record_;
};

}  // namespace

std::string CheckName(const std::string& name) {
  std::string cp866;
  if (name.empty()) return "the name is empty";
  if (!Utf8ToCp866(name, cp866)) return "the name has characters that code page 866 cannot hold";
  if (cp866.size() > 35) return "the name is longer than 35 characters";
  return {};
}

std::string CheckFidoAddress(const std::string& address) {
  // zone:net/node with an optional .point, each a number.
  std::size_t i = 0;
  auto number = [&](char end, bool optional_end) {
    std::size_t start = i;
    while (i < address.size() && address[i] >= '0' && address[i] <= '9') ++i;
    if (i == start || i - start > 5) return false;
    if (i == address.size()) return optional_end;
    return address[i++] == end;
  };
  bool ok = number(':', false) && number('/', false) && number('.', true) &&
            (i == address.size() || number('\0', true));
  if (!ok || i != address.size()) return "the FidoNet address is not zone:net/node.point";
  return {};
}

std::string CheckEmail(const std::string& email) {
  std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == email.size() ||
      email.find('@', at + 1) != std::string::npos ||
      email.find_first_of(" \t<>\"") != std::string::npos)
    return "the e-mail address is not name@domain";
  return {};
}

bool UsableFolder(const std::string& folder, std::string& why) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) {
    why = folder + " is not a folder";
    return false;
  }
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = ToLower(e.path().filename().string());
    bool ours = false;
    for (const char* n : kFolderNames) ours = ours || name == n;
    // A temporary file of an init that was killed half-way.
    ours = ours || name.ends_with(kTemporaryEnd);
    if (!ours) {
      why = folder + " is not a POSTRIX program folder (it holds " + e.path().filename().string() +
            "): give a new or empty folder";
      return false;
    }
  }
  if (ec) {
    why = "cannot read the folder " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

InitReport MakeProgramFolder(const InitRequest& request, const ProgramFiles& files) {
  InitReport report;
  try {
    FolderMaker(request, files, report).Run();
  } catch (const FolderError& e) {
    report.error = e.what();
  } catch (const std::exception& e) {
    report.error = e.what();
  }
  return report;
}

}  // namespace postrix
