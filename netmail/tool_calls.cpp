#include "netmail/tool_calls.h"

#include <string>

#include "platform/command.h"
#include "tools/tools.h"

namespace postrix {
namespace {

std::string InPlaceLine(std::string_view program, std::string_view file,
                        std::string_view redirect = " >nul") {
  std::string line(program);
  line += " ";
  line += file;
  line += " ";
  line += file;
  line += redirect;
  return line;
}

void RunInPlace(Program& p, std::string_view program, std::string_view file,
                std::string_view redirect = " >nul") {
  p.runner.Run(InPlaceLine(program, file, redirect));
}

std::string Mime64DecodeInPlaceLine(Program& p, std::string_view file) {
  const std::string& w = p.settings.WorkFolder;
  return w + "mime64.exe " + std::string(file) + " >" + w + "mime64.tmp";
}

// The most a work file done in memory holds; a longer one goes through the runner, where a
// held file may move to the disk.
constexpr std::size_t kLargestInMemoryCall = 64 * 1024;

}  // namespace

bool RunInPlaceInMemory(Program& p, InPlaceCall call, std::string_view file, std::string& bytes) {
  if (bytes.size() > kLargestInMemoryCall) return false;
  std::string line;
  const char* tool = nullptr;
  switch (call) {
    case InPlaceCall::kKoiDos:
      line = InPlaceLine("work\\koi_dos", file);
      tool = "koi_dos";
      break;
    case InPlaceCall::kWinDos:
      line = InPlaceLine("work\\win_dos", file);
      tool = "win_dos";
      break;
    case InPlaceCall::kRavno:
      line = InPlaceLine(p.settings.WorkFolder + "ravno", file);
      tool = "ravno";
      break;
    case InPlaceCall::kMime64DecodeInPlace:
      line = Mime64DecodeInPlaceLine(p, file);
      tool = "mime64";
      break;
  }
  const ParsedCommand cmd = ParseCommandLine(line);
  const bool mime64 = call == InPlaceCall::kMime64DecodeInPlace;
  if (cmd.words.size() != (mime64 ? 2u : 3u) || cmd.append || !cmd.stdin_path.empty()) {
    return false;
  }
  for (std::size_t i = 1; i < cmd.words.size(); ++i) {
    if (cmd.words[i] != file) return false;
  }
  if (mime64 ? cmd.stdout_path.empty() || !p.fs.HeldInMemory(cmd.stdout_path)
             : cmd.stdout_path != "nul") {
    return false;
  }
  if (!p.fs.HeldInMemory(file)) return false;
  const std::string* mark = p.runner.InProcessMark(cmd.words[0]);
  if (mark == nullptr || *mark != tools::ToolMark(tool)) return false;
  std::string result;
  switch (call) {
    case InPlaceCall::kKoiDos:
      result = tools::ConvertCharset(bytes, tools::Conversion::kKoiToDos);
      break;
    case InPlaceCall::kWinDos:
      result = tools::ConvertCharset(bytes, tools::Conversion::kWinToDos);
      break;
    case InPlaceCall::kRavno:
      result = tools::DecodeQuotedPrintable(bytes);
      break;
    case InPlaceCall::kMime64DecodeInPlace: {
      tools::Mime64Decoded decoded = tools::DecodeMime64(bytes);
      if (!decoded.is_base64) return false;
      result = std::move(decoded.bytes);
      break;
    }
  }
  // As the call leaves them: the redirection empties its file before the tool replaces its
  // input with the result.
  if (mime64) p.fs.WriteAll(cmd.stdout_path, "");
  p.fs.WriteAll(file, result);
  bytes = std::move(result);
  return true;
}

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
  p.runner.Run(Mime64DecodeInPlaceLine(p, file));
}

void RunUueExtract(Program& p, std::string_view programFolder) {
  p.runner.Run("\"" + std::string(programFolder) + "/" + p.settings.WorkFolder +
               "uue.exe\" x /q uue.tmp >nul");
}

}  // namespace postrix
