#include "netmail/tool_calls.h"

#include <string>

namespace postrix {
namespace {

void RunInPlace(Program& p, std::string_view program, std::string_view file,
                std::string_view redirect = " >nul") {
  std::string line(program);
  line += " ";
  line += file;
  line += " ";
  line += file;
  line += redirect;
  p.runner.Run(line);
}

}  // namespace

void KeepWorkFilesInMemory(Program& p) {
  const std::string& w = p.settings.WorkFolder;
  for (const char* name :
       {"subject.tmp", "message.tmp", "unicode.tmp", "mime.tmp", "mime64.tmp", "ATTACH.TMP"}) {
    p.fs.KeepInMemory(w + name);
  }
  const std::string outbox = p.settings.DOSMAIL + p.settings.MailOutbox;
  p.fs.KeepInMemory(outbox + "*.tx$");
  p.fs.KeepInMemory(outbox + "*.wr$");
}

// The three character-set converters are named by the folder "work\" itself in their command
// lines, not by WorkFolder.
void RunDosKoi(Program& p, std::string_view file) {
  RunInPlace(p, "work\\dos_koi", file);
}

void RunKoiDos(Program& p, std::string_view file) {
  RunInPlace(p, "work\\koi_dos", file);
}

void RunWinDos(Program& p, std::string_view file) {
  RunInPlace(p, "work\\win_dos", file);
}

void RunWinDosUtf8(Program& p, std::string_view file) {
  RunInPlace(p, p.settings.WorkFolder + "win_dos", file, ">nul");
}

void RunRavno(Program& p, std::string_view file) {
  RunInPlace(p, p.settings.WorkFolder + "ravno", file);
}

void RunMime64EncodeToMimeTmp(Program& p, std::string_view file) {
  const std::string& w = p.settings.WorkFolder;
  p.runner.Run(w + "mime64.exe -e " + std::string(file) + " " + w + "mime.tmp >nul");
}

void RunMime64EncodeInPlace(Program& p, std::string_view file) {
  const std::string& w = p.settings.WorkFolder;
  p.runner.Run(w + "mime64.exe -e " + std::string(file) + " >" + w + "mime64.tmp");
}

void RunMime64Decode(Program& p, std::string_view file) {
  RunInPlace(p, p.settings.WorkFolder + "mime64", file);
}

void RunMime64DecodeInPlace(Program& p, std::string_view file) {
  const std::string& w = p.settings.WorkFolder;
  p.runner.Run(w + "mime64.exe " + std::string(file) + " >" + w + "mime64.tmp");
}

void RunUueExtract(Program& p, std::string_view programFolder) {
  p.runner.Run("\"" + std::string(programFolder) + "/" + p.settings.WorkFolder +
               "uue.exe\" x /q uue.tmp >nul");
}

}  // namespace postrix
