#include "shell/configuration.h"

#include <string_view>

#include "platform/error.h"
#include "shell/configuration_report.h"
#include "shell/exit_program.h"
#include "shell/nm_config.h"
#include "shell/postrix_cfg.h"
#include "shell/startup.h"
#include "textui/file_loading.h"
#include "textui/help.h"

namespace postrix {

std::string WithBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

namespace {

// What stopped the reading of `file`: not there, or not readable.
std::string CannotRead(const Program& p, const std::string& file, const Failure& f) {
  if (f.code() == kErrFileNotFound || f.code() == kErrPathNotFound) {
    std::string text = file + ": not found in " + p.fs.CurrentDir();
    if (file == "postrix.cfg") {
      text += "; postrix runs in its program folder: make one with \"postrix init FOLDER\"";
    }
    return text;
  }
  return file + ": cannot be read (error " + std::to_string(f.code()) + ": " + f.what() + ")";
}

// When `line` begins with `key` followed by a blank, stores the rest of the line without its
// leading blanks (trailing blanks stay) and answers true.
bool TakeKey(std::string_view line, std::string_view key, std::string& value) {
  if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ') {
    return false;
  }
  std::size_t start = line.find_first_not_of(' ', key.size());
  value = start == std::string_view::npos ? std::string() : std::string(line.substr(start));
  return true;
}

std::string TrimRight(std::string text) {
  std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// A GoldED value ends before its first ";" remark, without the blanks before it.
std::string WithoutRemark(std::string value) {
  std::size_t semi = value.find(';');
  if (semi == std::string::npos) return value;
  return TrimRight(value.substr(0, semi));
}

void ReadGoldedConfig(Program& p, const std::string& path) {
  Settings& s = p.settings;
  if (!p.fs.IsFile(path)) return;
  const std::string text = p.fs.ReadAll(path);
  std::string scratch;  // a line that holds NUL bytes, without them
  for (std::size_t pos = 0; pos < text.size();) {
    const std::string_view line = NextTextLine(text, pos, scratch);
    std::string value;
    if (s.USERNAME.empty() && TakeKey(line, "USERNAME", value)) {
      s.USERNAME = WithoutRemark(value);
    } else if (TakeKey(line, "ADDRESS", value)) {
      s.ADDRESS = WithoutRemark(value);
    }
  }
}

void ReadAddressList(Program& p, const std::string& path) {
  p.AddressList.clear();
  if (p.fs.IsFile(path)) {
    const std::string text = p.fs.ReadAll(path);
    for (std::size_t pos = 0; pos < text.size();) {
      std::string line = NextTextLine(text, pos);
      if (line.empty() || line[0] != ';') p.AddressList.push_back(line);
    }
  }
  if (p.AddressList.empty()) p.AddressList.push_back("");
}

void ReadNmConfig(Program& p, const std::string& path) {
  Settings& s = p.settings;
  s.EmailAddress.clear();
  s.MailInbox.clear();
  s.MailOutbox.clear();
  if (!p.fs.IsFile(path)) return;
  // Read as a whole file (a file held in memory stays there), never opened for writing.
  NmFields fields = ParseNmConfig(p.fs.ReadAll(path).substr(0, kNmConfigSize));
  s.EmailAddress = fields.user;
  if (fields.domain.find_first_not_of(' ') != std::string::npos) {
    s.EmailAddress += "@" + fields.domain;
  }
  s.MailInbox = WithBackslash(fields.inbox);
  s.MailOutbox = WithBackslash(fields.outbox);
}

void BuildMenuTexts(Program& p) {
  p.MenuTexts = {
      "",
      "GOLDED      - Run GoldED Messsages Editor",
      "NETMAIL DOS - Run NetMail DOS for sent and receive mail",
      "POSTRIX.CFG - Configuring POSTRIX",
      std::string(55, '\xC4'),
      "EMAIL.LOG   - View NetMail DOS log file",
      "ADDRESS.LST - Edit address book",
      "GOLDED.CFG  - Configuring GoldED Messsages Editor      ",
      "NMSETUP.EXE - Configuring NetMail DOS",
      "CHATSCR.CFG - Configuring dial-up setting",
      "PPPDRC.CFG  - Configuring dial-up packet driver",
      "_MODEM.BAT  - Mail dial-up bat-file",
      "_LOCAL.BAT  - Mail network bat-file",
      "WATTCP.CFG  - Configuring local area network",
  };
}

// The four sources in their order; `file` names the one being read, for the report of a
// failure, which goes to the caller.
void ReadFiles(Program& p, std::string& file) {
  Settings& s = p.settings;
  p.ConfigurationProblems.clear();
  file = "postrix.cfg";
  for (const ConfigLineProblem& problem : ReadProgramConfig(p.fs.ReadAll(file), s)) {
    const std::string number = std::to_string(problem.line);
    std::string& named = p.ConfigurationProblems.emplace_back();
    named.reserve(file.size() + number.size() + problem.text.size() + 3);
    named.append(file).append(":").append(number).append(": ").append(problem.text);
  }
  p.ContactLine = s.CONTACT ? *s.CONTACT : DefaultContactLine(s.GateAddress);
  file = s.GEDPATH + s.GEDCONFIG;
  ReadGoldedConfig(p, file);
  s.WorkFolder = "work\\";
  file = s.WorkFolder + "ADDRESS.LST";
  ReadAddressList(p, file);
  file = s.DOSMAIL + "nm.cfg";
  ReadNmConfig(p, file);
  BuildMenuTexts(p);
}

}  // namespace

void ReadConfiguration(Program& p) {
  std::string file;
  ReadFiles(p, file);
}

void LoadConfiguration(Program& p) {
  bool readable = true;
  std::string file;
  try {
    ReadFiles(p, file);
  } catch (const Failure& f) {
    p.ConfigurationProblems.push_back(CannotRead(p, file, f));
    readable = false;
  }
  if (p.ConfigurationProblems.empty()) return;
  // Nobody is there to read a box: the problems go to standard error as the program ends
  // (apps/postrix.cpp), and the run does nothing with a configuration it would have to guess.
  if (IsUnattended(p.CommandLine) || !p.console.Interactive()) {
    ExitProgram(p, kExitNoConfiguration);
  }
  if (!readable) KeyBar(p, " POSTRIX: Main menu");
  ShowConfigurationProblems(p, readable);
  if (!readable) ExitProgram(p, kExitNoConfiguration);
}

}  // namespace postrix
