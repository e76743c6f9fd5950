// The conversion tools of the work folder, run through the command interpreter with their
// fixed command lines. Their exit status is never looked at: callers judge by the files they
// leave. W is WorkFolder ("work\"), F a file path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// Holds the scratch files that mail passes through on its way to and from the tools in
// memory (FileSystem::KeepInMemory): W + "subject.tmp", "message.tmp", "unicode.tmp",
// "mime.tmp" and "mime64.tmp", and the outbox's "*.tx$" (a mail until it is whole). They are
// written to the disk only for a tool that runs as a process, or when a whole mail is renamed
// into the outbox.
void KeepWorkFilesInMemory(Program& p);

// "work\dos_koi F F >nul": code page 866 to koi8-r (windows-1251 when W + "dos_koi.old"
// exists), in place.
void RunDosKoi(Program& p, std::string_view file);
// "work\koi_dos F F >nul": koi8-r to code page 866, in place.
void RunKoiDos(Program& p, std::string_view file);
// "work\win_dos F F >nul": windows-1251 to code page 866, in place.
void RunWinDos(Program& p, std::string_view file);
// W + "win_dos F F>nul" (no blank before ">nul"): the same, as the UTF-8 conversion runs it.
void RunWinDosUtf8(Program& p, std::string_view file);
// W + "ravno F F >nul": quoted-printable decoding, in place.
void RunRavno(Program& p, std::string_view file);
// W + "mime64.exe -e F " + W + "mime.tmp >nul": base64 of F into W + "mime.tmp" (three header
// lines, then the base64 lines).
void RunMime64EncodeToMimeTmp(Program& p, std::string_view file);
// W + "mime64.exe -e F >" + W + "mime64.tmp": F replaced by its base64 form.
void RunMime64EncodeInPlace(Program& p, std::string_view file);
// W + "mime64 F F >nul": base64 decoding of F, in place.
void RunMime64Decode(Program& p, std::string_view file);
// W + "mime64.exe F >" + W + "mime64.tmp": base64 decoding of F, in place.
void RunMime64DecodeInPlace(Program& p, std::string_view file);
// The in-place calls that header texts pass through (the first four on the way in, the last
// two on the way out: RunDosKoi and RunMime64EncodeInPlace).
enum class InPlaceCall {
  kKoiDos,
  kWinDos,
  kRavno,
  kMime64DecodeInPlace,
  kDosKoi,
  kMime64EncodeInPlace
};

// RunKoiDos, RunWinDos, RunRavno or RunMime64DecodeInPlace on `file`, done here without the
// runner when the program of the call's command line is our own tool, called in this process
// (CommandRunner::InProcessMark), and `file` (for mime64 also the redirected output, W +
// "mime64.tmp") is held in memory: `bytes`, the file's content, becomes what the tool would
// make of it, and the files are left as the call leaves them (the result in `file`, the output
// file emptied). False, with nothing done, when the call has to be run: another program, a
// file on the disk, a text that is not base64 (the tool reports it on its output), a command
// line whose words are not the ones it was made of (a folder name with a blank).
bool RunInPlaceInMemory(Program& p, InPlaceCall call, std::string_view file, std::string& bytes);

// RunInPlaceInMemory in two halves, for a caller that does several calls on one file and
// writes it once: whether the call on `file` may be done in memory, and the tool's result in
// `bytes` (false, `bytes` unchanged, when the call has to run after all). A caller that takes
// the result leaves the files as the call does: the result in `file`, and for mime64 the
// output file (InPlaceOutput) emptied.
// InMemoryResult does the four calls of the way in; the two of the way out, whose result
// depends on the program's folder or the file's name, are done by InMemoryResultFor.
bool InMemoryCallPossible(Program& p, InPlaceCall call, std::string_view file);
bool InMemoryResult(InPlaceCall call, std::string& bytes);
// Any of the six calls on `file` holding `bytes`, as our own tool makes it: dos_koi writes
// windows-1251 when an entry "dos_koi.old" lies beside the program that its command line finds,
// else koi8-r; mime64 -e names the file (its host name) in its header lines.
bool InMemoryResultFor(Program& p, InPlaceCall call, std::string_view file, std::string& bytes);
// RunMime64DecodeInPlace on `file` holding `bytes` done here, a text that holds no base64
// included: `bytes` becomes the file as the call leaves it and `output` what it leaves in its
// output file (empty, or the tool's notice that the file holds no base64). False, nothing
// changed, for a text too long to be done in memory.
bool InMemoryDecodeResult(Program& p, std::string_view file, std::string& bytes,
                          std::string& output);
// The file an in-place call's output is redirected to (W + "mime64.tmp"), or "" for "nul".
std::string InPlaceOutput(Program& p, InPlaceCall call);

// InMemoryCallPossible and InMemoryResultFor for a run of calls with no command line run
// between them (the exports of one scan): each call's program and each call on a file are
// judged once, and what dos_koi chooses and the name mime64 -e gives a file are looked at once.
// Forget() after a command line ran, as it may have changed the tools or their files.
class InMemoryCalls {
 public:
  explicit InMemoryCalls(Program& p) : p_(p) {}
  bool Possible(InPlaceCall call, std::string_view file);
  bool Result(InPlaceCall call, std::string_view file, std::string& bytes);
  // Empties the call's output file (InPlaceOutput) as its redirection does; once until Forget.
  void EmptyOutput(InPlaceCall call);
  void Forget();

 private:
  struct Known {
    InPlaceCall call;
    std::string file;
    int possible = -1;  // -1 not yet judged
    std::string name;   // mime64 -e: the name the tool gives the file
  };
  Known& About(InPlaceCall call, std::string_view file);

  Program& p_;
  std::vector<Known> known_;
  int ours_[6] = {-1, -1, -1, -1, -1, -1};  // by call: its program is our own tool; -1 unknown
  int windows_ = -1;                        // dos_koi writes windows-1251; -1 not yet looked at
  std::string emptied_;                     // the output file emptied since the last Forget
};

// W + "uue.exe x /q uue.tmp >nul", run in the attachments folder; the tool is named by its
// path from `programFolder` (the program's folder as a host path, quoted), so the attachments
// folder may lie at any depth.
void RunUueExtract(Program& p, std::string_view programFolder);
// RunUueExtract's command line.
std::string UueExtractCommand(const Program& p, std::string_view programFolder);

}  // namespace postrix
