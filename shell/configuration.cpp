#include "shell/configuration.h"

#include <string_view>

#include "platform/error.h"
#include "shell/exit_program.h"
#include "shell/nm_config.h"
#include "textui/help.h"
#include "textui/message_box.h"

namespace postrix {

std::string WithBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

namespace {

// When `line` begins with `key` followed by a blank, stores the rest of the line without its
// leading blanks (trailing blanks stay) and answers true.
bool TakeKey(const std::string& line, std::string_view key, std::string& value) {
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 ||
      line[key.size()] != ' ') {
    return false;
  }
  std::size_t start = line.find_first_not_of(' ', key.size());
  value = start == std::string::npos ? std::string() : line.substr(start);
  return true;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string TrimRight(std::string text) {
  std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

void ReadProgramConfig(Program& p) {
  Settings& s = p.settings;
  struct FolderKey {
    std::string_view key;
    std::string* field;
    bool folder;
  };
  const FolderKey keys[] = {
      {"GEDPATH", &s.GEDPATH, true},
      {"GEDRUN", &s.GEDRUN, false},
      {"GEDCONFIG", &s.GEDCONFIG, false},
      {"GEDCOMPILE", &s.GEDCOMPILE, false},
      {"DOSMAIL", &s.DOSMAIL, true},
      {"ARCHIVE", &s.ARCHIVE, true},
      {"FILES", &s.FILES, true},
      {"NETMAIL", &s.NETMAIL, true},
      {"SENT", &s.SENT, true},
  };
  TextReader in = p.fs.OpenText("postrix.cfg");
  while (!in.Eof()) {
    std::string line = in.ReadLine();
    std::string value;
    bool taken = false;
    for (const FolderKey& k : keys) {
      if (TakeKey(line, k.key, value)) {
        *k.field = k.folder ? WithBackslash(value) : value;
        taken = true;
        break;
      }
    }
    if (!taken && TakeKey(line, "CONNECTION", value)) {
      s.ConnectionScript =
          AsciiLower(value).find("local") != std::string::npos ? "_local.bat" : "_modem.bat";
    } else if (!taken && TakeKey(line, "LOGFILE", value)) {
      s.LOGFILE = value;
    }
    if (line.compare(0, 10, "FAKEORIGIN") == 0) s.FAKEORIGIN = true;
  }
}

// A GoldED value ends before its first ";" remark, without the blanks before it.
std::string WithoutRemark(std::string value) {
  std::size_t semi = value.find(';');
  if (semi == std::string::npos) return value;
  return TrimRight(value.substr(0, semi));
}

void ReadGoldedConfig(Program& p) {
  Settings& s = p.settings;
  std::string path = s.GEDPATH + s.GEDCONFIG;
  if (!p.fs.IsFile(path)) return;
  TextReader in = p.fs.OpenText(path);
  while (!in.Eof()) {
    std::string line = in.ReadLine();
    std::string value;
    if (s.USERNAME.empty() && TakeKey(line, "USERNAME", value)) {
      s.USERNAME = WithoutRemark(value);
    } else if (TakeKey(line, "ADDRESS", value)) {
      s.ADDRESS = WithoutRemark(value);
    }
  }
}

void ReadAddressList(Program& p) {
  p.AddressList.clear();
  std::string path = p.settings.WorkFolder + "ADDRESS.LST";
  if (p.fs.IsFile(path)) {
    TextReader in = p.fs.OpenText(path);
    while (!in.Eof()) {
      std::string line = in.ReadLine();
      if (line.empty() || line[0] != ';') p.AddressList.push_back(line);
    }
  }
  if (p.AddressList.empty()) p.AddressList.push_back("");
}

void ReadNmConfig(Program& p) {
  Settings& s = p.settings;
  s.EmailAddress.clear();
  s.MailInbox.clear();
  s.MailOutbox.clear();
  std::string path = s.DOSMAIL + "nm.cfg";
  if (!p.fs.IsFile(path)) return;
  BinaryFile f = p.fs.OpenBinary(path);
  NmFields fields = ParseNmConfig(f.Read(0, kNmConfigSize));
  f.Close();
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

}  // namespace

void ReadConfiguration(Program& p) {
  p.settings.LOGFILE = "NUL";
  ReadProgramConfig(p);
  ReadGoldedConfig(p);
  p.settings.WorkFolder = "work\\";
  ReadAddressList(p);
  ReadNmConfig(p);
  BuildMenuTexts(p);
}

void LoadConfiguration(Program& p) {
  try {
    ReadConfiguration(p);
  } catch (const Failure&) {
    // Whichever file failed, the report names postrix.cfg.
    KeyBar(p, " POSTRIX: Main menu");
    MessageBox(p, " Search ", "postrix.cfg", "", "", "", 1);
    MessageBox(p, " Error ", "postrix.cfg", " Ok ", "", "", 9);
    ExitProgram(p);
  }
}

}  // namespace postrix
