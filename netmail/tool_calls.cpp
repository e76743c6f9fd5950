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

// The program word of an in-place call's command line.
std::string InPlaceProgram(Program& p, InPlaceCall call) {
  switch (call) {
    case InPlaceCall::kKoiDos:
      return "work\\koi_dos";
    case InPlaceCall::kWinDos:
      return "work\\win_dos";
    case InPlaceCall::kRavno:
      return p.settings.WorkFolder + "ravno";
    case InPlaceCall::kDosKoi:
      return "work\\dos_koi";
    case InPlaceCall::kMime64DecodeInPlace:
    case InPlaceCall::kMime64EncodeInPlace:
      break;
  }
  return p.settings.WorkFolder + "mime64.exe";
}

// The file that the base64 decoding's output is redirected to.
std::string Mime64Output(Program& p) {
  return p.settings.WorkFolder + "mime64.tmp";
}

std::string Mime64DecodeInPlaceLine(Program& p, std::string_view file) {
  return InPlaceProgram(p, InPlaceCall::kMime64DecodeInPlace) + " " + std::string(file) + " >" +
         Mime64Output(p);
}

// The mark of the tool an in-place call runs, made once.
const std::string& InPlaceMark(InPlaceCall call) {
  static const std::string marks[] = {tools::ToolMark("koi_dos"), tools::ToolMark("win_dos"),
                                      tools::ToolMark("ravno"),   tools::ToolMark("mime64"),
                                      tools::ToolMark("dos_koi"), tools::ToolMark("mime64")};
  return marks[static_cast<int>(call)];
}

// True when a part of a command line is read by ParseCommandLine as one word of its own, as it
// stands: not empty, and no blank, tab, quote or redirection in it.
bool OneWord(std::string_view part) {
  return !part.empty() && part.find_first_of(" \t\"<>") == std::string_view::npos;
}

// The most a work file done in memory holds; a longer one goes through the runner, where a
// held file may move to the disk.
constexpr std::size_t kLargestInMemoryCall = 64 * 1024;

// InMemoryCallPossible's half about the files: the file, and the output file where the call
// has one, held in memory, each one word of the command line.
bool CallFilesHeld(Program& p, InPlaceCall call, std::string_view file) {
  const std::string output = InPlaceOutput(p, call);
  if (!OneWord(file) || !p.fs.HeldInMemory(file)) return false;
  return output.empty() || (OneWord(output) && p.fs.HeldInMemory(output));
}

// Its half about the program: the word names our own tool, called in this process.
bool CallProgramOurs(Program& p, InPlaceCall call) {
  const std::string program = InPlaceProgram(p, call);
  if (!OneWord(program)) return false;
  const std::string* mark = p.runner.InProcessMark(program);
  return mark != nullptr && *mark == InPlaceMark(call);
}

}  // namespace

bool InMemoryCallPossible(Program& p, InPlaceCall call, std::string_view file) {
  // The command line that the call runs is then exactly its program word, the file's word (the
  // file twice, or once for mime64) and the output's redirection.
  return CallFilesHeld(p, call, file) && CallProgramOurs(p, call);
}

bool InMemoryResult(InPlaceCall call, std::string& bytes) {
  if (bytes.size() > kLargestInMemoryCall) return false;
  switch (call) {
    case InPlaceCall::kKoiDos:
      bytes = tools::ConvertCharset(bytes, tools::Conversion::kKoiToDos);
      break;
    case InPlaceCall::kWinDos:
      bytes = tools::ConvertCharset(bytes, tools::Conversion::kWinToDos);
      break;
    case InPlaceCall::kRavno:
      bytes = tools::DecodeQuotedPrintable(bytes);
      break;
    case InPlaceCall::kMime64DecodeInPlace: {
      tools::Mime64Decoded decoded = tools::DecodeMime64(bytes);
      if (!decoded.is_base64) return false;
      bytes = std::move(decoded.bytes);
      break;
    }
    case InPlaceCall::kDosKoi:
    case InPlaceCall::kMime64EncodeInPlace:
      return false;
  }
  return true;
}

bool InMemoryResultFor(Program& p, InPlaceCall call, std::string_view file, std::string& bytes) {
  return InMemoryCalls(p).Result(call, file, bytes);
}

InMemoryCalls::Known& InMemoryCalls::About(InPlaceCall call, std::string_view file) {
  for (Known& k : known_) {
    if (k.call == call && k.file == file) return k;
  }
  // A scan's exports each have their own mail file: only the latest few are kept.
  if (known_.size() >= 8) known_.erase(known_.begin());
  return known_.emplace_back(Known{call, std::string(file), -1, {}});
}

bool InMemoryCalls::Possible(InPlaceCall call, std::string_view file) {
  int& ours = ours_[static_cast<int>(call)];
  if (ours < 0) ours = CallProgramOurs(p_, call) ? 1 : 0;
  if (ours == 0) return false;
  Known& k = About(call, file);
  if (k.possible < 0) k.possible = CallFilesHeld(p_, call, file) ? 1 : 0;
  return k.possible == 1;
}

bool InMemoryCalls::Result(InPlaceCall call, std::string_view file, std::string& bytes) {
  if (bytes.size() > kLargestInMemoryCall) return false;
  if (call == InPlaceCall::kDosKoi) {
    if (windows_ < 0) {
      // The tool looks beside its own file, which the command word names in the folder "work\".
      const std::string program = p_.fs.Resolve(InPlaceProgram(p_, call));
      windows_ =
          p_.fs.ToolFileAccess().FolderHas(program.substr(0, program.rfind('/')), "dos_koi.old")
              ? 1
              : 0;
    }
    bytes = tools::ConvertCharset(
        bytes, windows_ == 1 ? tools::Conversion::kDosToWin : tools::Conversion::kDosToKoi);
    return true;
  }
  if (call == InPlaceCall::kMime64EncodeInPlace) {
    Known& k = About(call, file);
    if (k.name.empty()) {
      // A word with a backslash reaches the tool as its host path; it names the last part.
      const std::string word =
          file.find('\\') != std::string_view::npos ? p_.fs.Resolve(file) : std::string(file);
      k.name = word.substr(word.rfind('/') + 1);
    }
    bytes = tools::EncodeMime64(bytes, k.name);
    return true;
  }
  return InMemoryResult(call, bytes);
}

void InMemoryCalls::EmptyOutput(InPlaceCall call) {
  const std::string output = InPlaceOutput(p_, call);
  if (output.empty() || output == emptied_) return;
  p_.fs.WriteAll(output, "");
  emptied_ = output;
}

void InMemoryCalls::Forget() {
  known_.clear();
  for (int& ours : ours_) ours = -1;
  windows_ = -1;
  emptied_.clear();
}

bool InMemoryDecodeResult(Program& p, std::string_view file, std::string& bytes,
                          std::string& output) {
  if (bytes.size() > kLargestInMemoryCall) return false;
  tools::Mime64Decoded decoded = tools::DecodeMime64(bytes);
  if (decoded.is_base64) {
    bytes = std::move(decoded.bytes);
    output.clear();
  } else {
    // The tool names the file by its word, which reaches it as its host path.
    output = tools::Mime64NoDataNotice(
        file.find('\\') != std::string_view::npos ? p.fs.Resolve(file) : std::string(file));
  }
  return true;
}

std::string InPlaceOutput(Program& p, InPlaceCall call) {
  return call == InPlaceCall::kMime64DecodeInPlace || call == InPlaceCall::kMime64EncodeInPlace
             ? Mime64Output(p)
             : std::string();
}

bool RunInPlaceInMemory(Program& p, InPlaceCall call, std::string_view file, std::string& bytes) {
  if (bytes.size() > kLargestInMemoryCall || !InMemoryCallPossible(p, call, file) ||
      !InMemoryResultFor(p, call, file, bytes)) {
    return false;
  }
  // As the call leaves them: the redirection empties its file before the tool replaces its
  // input with the result.
  if (const std::string output = InPlaceOutput(p, call); !output.empty()) {
    p.fs.WriteAll(output, "");
  }
  p.fs.WriteAll(file, bytes);
  return true;
}

void KeepWorkFilesInMemory(Program& p) {
  const std::string& w = p.settings.WorkFolder;
  for (const char* name : {"subject.tmp", "message.tmp", "unicode.tmp", "mime.tmp", "mime64.tmp"}) {
    p.fs.KeepInMemory(w + name);
  }
  const std::string outbox = p.settings.DOSMAIL + p.settings.MailOutbox;
  p.fs.KeepInMemory(outbox + "*.tx$");
}

// The three character-set converters are named by the folder "work\" itself in their command
// lines, not by WorkFolder.
void RunDosKoi(Program& p, std::string_view file) {
  RunInPlace(p, "work\\dos_koi", file);
}

void RunKoiDos(Program& p, std::string_view file) {
  RunInPlace(p, InPlaceProgram(p, InPlaceCall::kKoiDos), file);
}

void RunWinDos(Program& p, std::string_view file) {
  RunInPlace(p, InPlaceProgram(p, InPlaceCall::kWinDos), file);
}

void RunWinDosUtf8(Program& p, std::string_view file) {
  RunInPlace(p, p.settings.WorkFolder + "win_dos", file, ">nul");
}

void RunRavno(Program& p, std::string_view file) {
  RunInPlace(p, InPlaceProgram(p, InPlaceCall::kRavno), file);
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

std::string UueExtractCommand(const Program& p, std::string_view programFolder) {
  return "\"" + std::string(programFolder) + "/" + p.settings.WorkFolder +
         "uue.exe\" x /q uue.tmp >nul";
}

void RunUueExtract(Program& p, std::string_view programFolder) {
  p.runner.Run(UueExtractCommand(p, programFolder));
}

}  // namespace postrix
