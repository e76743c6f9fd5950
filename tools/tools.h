// The conversion tools of the work folder: character sets, base64, quoted-printable and
// uuencode on whole files. Each tool is a small program (apps/) around the functions here;
// the program runs them through the command interpreter and judges them only by the files
// they leave. This library stands alone: standard library and POSIX only.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace postrix::tools {

// ---- Character sets (charset.cpp) ----

// The four conversions of dos_koi (two mail character sets), koi_dos and win_dos.
enum class Conversion { kDosToKoi, kDosToWin, kKoiToDos, kWinToDos };

// One image byte for each of the 256 byte values.
using ByteTable = std::array<unsigned char, 256>;

// The full table of a conversion. Bytes 0x00-0x7F stay as they are; every other byte becomes
// the byte of the same character in the target set (ё, Ё, box drawing and every sign alike),
// and a character that the target set lacks becomes a look-alike (box drawing as + - = |,
// blocks as #, typographic quotes and dashes as their ASCII forms, Ґ as Г ...) or "?".
const ByteTable& ConversionTable(Conversion conversion);

// Every byte of `bytes` through the conversion's table.
std::string ConvertCharset(std::string_view bytes, Conversion conversion);

// The Unicode character of a byte in code page 866, KOI8-R or windows-1251; 0 for the one
// unassigned byte (0x98 of windows-1251).
enum class Charset { kCp866, kKoi8r, kWin1251 };
char32_t CharsetToUnicode(Charset charset, unsigned char byte);

// The byte of a Unicode character in a set by the rule of the tables: the character itself, or
// its look-alike, or "?".
unsigned char CharsetFromUnicode(Charset charset, char32_t c);

// ---- Base64 files (mime64.cpp) ----

// The encoded form of a file: three header lines ("Content-Type: application/octet-stream;
// name=" + the quoted name, "Content-Transfer-Encoding: base64", an empty line), then the
// base64 lines of 76 characters, every line ending in CR LF.
std::string EncodeMime64(std::string_view data, std::string_view name);

// Plain base64 of `data`, no line breaks, padded with "=".
std::string Base64(std::string_view data);

// Result of decoding a base64 text file.
struct Mime64Decoded {
  bool is_base64 = false;  // false: the file holds no base64 and is to be left as it is
  std::string bytes;       // the decoded file when is_base64
};

// Decodes a base64 text file. A leading header block ("Name: value" lines closed by an empty
// line, as EncodeMime64 writes) is skipped; empty lines, CR LF, extra "=" (also a line "=="
// after the data) are ignored, and "=" ends a group, so joined encodings decode whole. The
// data ends at the first line holding a character outside the base64 alphabet: it and the
// lines after it are kept as text after the decoded bytes. A file whose first data line is
// such a text line is not base64.
Mime64Decoded DecodeMime64(std::string_view file);

// ---- Quoted-printable (quoted_printable.cpp) ----

// Decodes quoted-printable text: "=" + two hex digits (either case) is that byte, "=" at the
// end of a line (after trailing blanks) joins the line with the next, blanks and tabs at a
// line end are dropped, and any other "=" stays as text. Line ends stay as they were (CR LF,
// LF or a lone CR).
std::string DecodeQuotedPrintable(std::string_view text);

// ---- Uuencode (uudecode.cpp) ----

class ToolFiles;

// One begin/end block of uuencoded text.
struct UuFile {
  std::string name;  // the name of the "begin MODE NAME" line, as written there
  std::string data;
};

// Every block of the text. A block starts at "begin", blanks, octal digits (the mode, not
// applied: files are written 0644), a blank and a name, and ends at a line "end", at the next
// begin line or at the end of the text. Data lines are decoded leniently: a missing
// character counts as zero, backquote and blank are zero, empty lines add nothing, and the
// lines after one whose count is zero are ignored.
std::vector<UuFile> UudecodeBlocks(std::string_view text);

// The local file name for a name found in outside data: its last path component (after "/"
// or "\", a drive "X:" dropped), control characters and "*?<>|:\"" made "_", leading and
// trailing blanks and trailing dots removed, cut to 120 bytes; "UUE.DAT" when nothing is left.
// A DOS device name (NUL, CON, PRN, AUX, COM1-9, LPT1-9, any case and extension) gets a "_"
// before it, as FreeName never steps onto one.
std::string SafeLocalName(std::string_view name);

// The first name not `taken`: the name itself, then its last character replaced by the
// following character codes (skipping "[", "\", "]", "." and characters not allowed in
// names), up to "9" or "z" (so a second REPORT.TXT is REPORT.TXU); after that NAME~1.EXT,
// NAME~2.EXT, ... When `tilde_number` is given, the ~ numbers start from it (a caller that
// knows the lower ones taken), and a ~ name given sets it to the number after that name's.
// When `next_code` is given, the name itself (0) and the stepped names before the one of that
// character code are known taken and not asked again; the name given sets it past its own.
std::string FreeName(std::string_view name, const std::function<bool(const std::string&)>& taken,
                     int* tilde_number = nullptr, int* next_code = nullptr);

// Writes every block of `text` as a new file in `folder` through `files` (names by
// SafeLocalName, then FreeName against `taken` and the names given out before in the same
// call, compared without regard to case). Never replaces a file nor follows a link. Each file
// appears under its name only when whole: a block that cannot be written (a full disk) leaves
// nothing and is not among the names. Returns the names written, in the order of the blocks.
// `taken` answers whether the folder holds an entry of that name (any entry: a file, a folder,
// a link to nothing); a name it once answered taken is not asked again in the same call.
// With `places`, the search for each base name starts where the earlier calls given the same
// `places` left it (FreeName's tilde_number and next_code), for a caller whose `taken` answers
// taken for every name an earlier call found taken or wrote; a call in which a file could not be
// written leaves the places as they were.
struct FreeNamePlaces {
  struct Place {
    int tilde_number = 0;
    int next_code = 0;
  };
  std::unordered_map<std::string, Place> of;
};
std::vector<std::string> WriteUuencodedFiles(std::string_view text, const std::string& folder,
                                             ToolFiles& files,
                                             const std::function<bool(const std::string&)>& taken,
                                             FreeNamePlaces* places = nullptr);

// WriteUuencodedFiles against the folder's entries as one reading of it finds them: what the
// uue tool does.
std::vector<std::string> ExtractUuencoded(std::string_view text, const std::string& folder,
                                          ToolFiles& files);

// ---- Files (tool_files.cpp) ----

// Reads a whole regular file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Replaces or creates `path` with `bytes` by a temporary file in the same folder renamed over
// it, so a failure leaves the old file whole. A path that is not a regular file (a device) is
// written directly. False on failure.
bool WriteFileReplacing(const std::string& path, std::string_view bytes);

// True when `folder` holds an entry named `name`, compared without regard to ASCII case.
bool FolderHasName(const std::string& folder, std::string_view name);

// Where a tool's files are read and written: by default the host's files through the
// functions above. A program that calls the tools in its own process hands its own (it may
// keep its work files in memory); a tool touches its input and output files only through it.
// Paths are host paths.
class ToolFiles {
 public:
  // Reads a whole regular file; false when it cannot be read.
  virtual bool Read(const std::string& path, std::string& bytes);
  // Replaces or creates a file whole (see WriteFileReplacing); false on failure.
  virtual bool WriteReplacing(const std::string& path, std::string_view bytes);
  // True when the two paths name one file.
  virtual bool Same(const std::string& a, const std::string& b);
  // Removes `path` when it is a regular file (not a link or a device).
  virtual void RemoveFile(const std::string& path);
  // True when `folder` holds an entry named `name`, compared without regard to ASCII case.
  virtual bool FolderHas(const std::string& folder, std::string_view name);
  // Makes `name` in `folder` a new file holding `bytes`, whole or not at all: written unnamed
  // (or under a temporary name) and linked under its name when complete. Never replaces an
  // entry nor follows a link. Answers 0, EEXIST when the name is taken, or another errno.
  // Defined with the uudecoder, its user.
  virtual int WriteNew(const std::string& folder, const std::string& name, std::string_view bytes);

 protected:
  ~ToolFiles() = default;
};

// The host's files, as a tool's own process has them.
ToolFiles& HostToolFiles();

// ---- The tools' command lines (tool_main.cpp) ----

// One call of a tool: what a process gets from its command line and its surroundings. The
// same code runs as the tool's own program (apps/) and called by the gateway in its process,
// so a tool keeps no state between calls, never exits and touches no process-wide setting.
struct ToolCall {
  std::string program;            // host path of the tool's file; dos_koi looks beside it
  std::string folder;             // relative paths are taken from here; empty: the process's
  std::vector<std::string> args;  // the words after the program name
  int out = 1;                    // standard output and standard error
  int err = 2;
  ToolFiles* files = nullptr;  // where the files are; null: the host's
};

// The tools' entry points; each answers the exit status: 0 done, 1 failed (no result
// written, messages on `err`), 2 wrong arguments (usage on `err`).
// dos_koi, koi_dos, win_dos: IN [OUT]; one file is converted in place. dos_koi writes
// windows-1251 when a file "dos_koi.old" lies beside the program, else KOI8-R.
int RunDosKoi(const ToolCall& call);
int RunKoiDos(const ToolCall& call);
int RunWinDos(const ToolCall& call);
// ravno IN [OUT]: quoted-printable decoding.
int RunRavno(const ToolCall& call);
// mime64 -e IN [OUT] encodes; mime64 [-d] IN [OUT] decodes; one file is replaced.
int RunMime64(const ToolCall& call);
// What mime64 writes to its output when the file it is to decode (named by the word IN)
// holds no base64; it then leaves the file as it is.
std::string Mime64NoDataNotice(std::string_view in_word);
// uue x [/q] FILE: writes the uuencoded files of FILE into the current folder.
int RunUue(const ToolCall& call);

// The six tools by the names they are built under (dos_koi, koi_dos, win_dos, ravno, mime64,
// uue), each with its entry point.
struct Tool {
  const char* name;
  int (*run)(const ToolCall& call);
};
const std::vector<Tool>& AllTools();

// The mark a built tool carries in its file: POSTRIX_TOOL_MARK("dos_koi") is a string literal
// naming the tool and the version of the tools' code (a digest of their sources, set by the
// build). The gateway calls a tool in its own process only when the file it would start
// carries exactly one such mark, the one ToolMark(name) gives for a tool it holds. (The
// digest comes from the generated header "tools/tools_code.h".)
#define POSTRIX_TOOL_MARK(name) \
  "\x01POSTRIX conversion tool\x01" name "\x01" POSTRIX_TOOLS_CODE "\x01"
// The mark of a tool, made at run time (so that a program holding the table of all marks
// does not carry them as such in its own file).
std::string ToolMark(std::string_view name);

// The main() of a tool's own program: runs `run` with the command line and the process's
// standard output and error.
int ToolProgram(int argc, char** argv, int (*run)(const ToolCall& call));

}  // namespace postrix::tools
