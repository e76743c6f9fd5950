// The command lines of the six tools. Callers learn of a failure only from the files left on
// disk, so a tool that cannot read its input writes nothing (and mime64 removes an old output
// file that would otherwise pass for its result); messages go to the call's error output,
// usage errors answer 2. Paths in messages are the words as given.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "tools/tools.h"
#include "tools/tools_code.h"

namespace postrix::tools {
namespace {

using Args = std::vector<std::string>;

// Writes all of `text` to `fd`; output that cannot be written is dropped, as a process's
// would be.
void Put(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 ends the loop as well, because retrying a write that makes no progress could
    // spin forever.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int Usage(const ToolCall& call, const char* text) {
  Put(call.err, text);
  return 2;
}

// Builds one line such as "ravno: cannot read A.TXT" and answers 1, so a tool body can return the
// call directly as its exit status.
int Fail(const ToolCall& call, std::string_view tool, std::string_view what,
         const std::string& path) {
  Put(call.err, std::string(tool) + ": " + std::string(what) + " " + path + "\n");
  return 1;
}

// Runs a tool body; no failure escapes as a crash (an input too big for memory included).
template <typename Body>
int Guarded(const ToolCall& call, std::string_view tool, Body body) {
  // Whatever the body returns passes through unchanged; an exception derived from std::exception,
  // such as std::bad_alloc, becomes a message and status 1. Other thrown types are not caught
  // here.
  try {
    return body();
  } catch (const std::exception& e) {
    Put(call.err, std::string(tool) + ": " + e.what() + "\n");
    return 1;
  }
}

// A path word of the call as the tool's process would open it.
std::string At(const ToolCall& call, const std::string& path) {
  // With folder "/work", "A.TXT" becomes "/work/A.TXT" while "/tmp/A.TXT" stays as it is. With no
  // folder a relative path is left for the system to resolve against the process's current folder.
  if (call.folder.empty() || path.starts_with('/')) return path;
  return call.folder + "/" + path;
}

// "/opt/dos_koi" gives "/opt", "/dos_koi" gives "/", and a path without a slash, the empty one
// included, gives ".".
std::string ParentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Only `a` is folded to lower case, so `b` must be passed in lower case already: "E" matches "e",
// but "e" would not match "E".
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

ToolFiles& Files(const ToolCall& call) {
  return call.files != nullptr ? *call.files : HostToolFiles();
}

// An old output file would look like this run's result; a regular file only.
void RemoveStaleOutput(const ToolCall& call, const std::string& in, const std::string& out) {
  // When input and output are one file, removing it would destroy the input that merely could not
  // be read, so that case is left alone.
  if (!Files(call).Same(in, out)) Files(call).RemoveFile(out);
}

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ConvertFile(const ToolCall& call, const char* tool, const char* usage, Conversion conversion) {
  const Args& args = call.args;
  if (args.empty() || args.size() > 2) return Usage(call, usage);
  return Guarded(call, tool, [&] {
    const std::string& in = args[0];
    // With a single word, back() is that same word, which is what makes the conversion happen in
    // place.
    const std::string& out = args.back();
    std::string data;
    if (!Files(call).Read(At(call, in), data)) return Fail(call, tool, "cannot read", in);
    // The whole input is already in `data`, so replacing the file it came from is harmless to the
    // conversion.
    if (!Files(call).WriteReplacing(At(call, out), ConvertCharset(data, conversion))) {
      return Fail(call, tool, "cannot write", out);
    }
    return 0;
  });
}

}  // namespace

int RunDosKoi(const ToolCall& call) {
  // Looked up afresh on each call, so adding or removing the marker takes effect at the next one.
  // The name is compared without regard to case, so DOS_KOI.OLD counts too.
  bool windows = Files(call).FolderHas(ParentFolder(call.program), "dos_koi.old");
  return ConvertFile(call, "dos_koi",
                     "usage: dos_koi IN [OUT]\n"
                     "Converts a code page 866 text to KOI8-R, or to windows-1251 when a file\n"
                     "dos_koi.old lies beside the program. One file is converted in place.\n",
                     windows ? Conversion::kDosToWin : Conversion::kDosToKoi);
}

int RunKoiDos(const ToolCall& call) {
  return ConvertFile(call, "koi_dos",
                     "usage: koi_dos IN [OUT]\n"
                     "Converts a KOI8-R text to code page 866. One file is converted in place.\n",
                     Conversion::kKoiToDos);
}

int RunWinDos(const ToolCall& call) {
  return ConvertFile(call, "win_dos",
                     "usage: win_dos IN [OUT]\n"
                     "Converts a windows-1251 text to code page 866. One file is converted in "
                     "place.\n",
                     Conversion::kWinToDos);
}

int RunRavno(const ToolCall& call) {
  const Args& args = call.args;
  if (args.empty() || args.size() > 2) {
    return Usage(call,
                 "usage: ravno IN [OUT]\n"
                 "Decodes a quoted-printable text. One file is decoded in place.\n");
  }
  return Guarded(call, "ravno", [&] {
    std::string data;
    if (!Files(call).Read(At(call, args[0]), data)) {
      return Fail(call, "ravno", "cannot read", args[0]);
    }
    if (!Files(call).WriteReplacing(At(call, args.back()), DecodeQuotedPrintable(data))) {
      return Fail(call, "ravno", "cannot write", args.back());
    }
    return 0;
  });
}

std::string Mime64NoDataNotice(std::string_view in_word) {
  return "mime64: " + std::string(in_word) + " holds no base64 data; left as it is\n";
}

int RunMime64(const ToolCall& call) {
  const Args& args = call.args;
  constexpr const char* kUsage =
      "usage: mime64 -e IN [OUT]   encode IN to base64 (three header lines, then the data)\n"
      "       mime64 [-d] IN [OUT] decode a base64 text\n"
      "One file is replaced by the result.\n";
  std::size_t first = 0;
  bool encode = false;
  // Only a two-character first word is taken as an option, with "-" or "/" before the letter.
  // "-data" is therefore a file name, while "/x" is an option that is not known and gets the usage
  // text.
  if (!args.empty() && args[0].size() == 2 && (args[0][0] == '-' || args[0][0] == '/')) {
    if (SameNoCase(args[0].substr(1), "e")) {
      encode = true;
    } else if (!SameNoCase(args[0].substr(1), "d")) {
      return Usage(call, kUsage);
    }
    first = 1;
  }
  // `first` is 1 only when there is at least one word, so the unsigned subtraction cannot wrap.
  // "-e A B" leaves 3 - 1 = 2 words, and "-e" alone leaves 0 and is refused.
  if (args.size() - first < 1 || args.size() - first > 2) return Usage(call, kUsage);
  const std::string& in_word = args[first];
  const std::string& out_word = args.back();
  const std::string in = At(call, in_word);
  const std::string out = At(call, out_word);
  return Guarded(call, "mime64", [&] {
    std::string data;
    if (!Files(call).Read(in, data)) {
      RemoveStaleOutput(call, in, out);
      return Fail(call, "mime64", "cannot read", in_word);
    }
    if (encode) {
      // The header gets the bare file name, so encoding "DIR/A.TXT" names "A.TXT" and no folder of
      // the sender travels with the data.
      if (!Files(call).WriteReplacing(out, EncodeMime64(data, LastComponent(in_word)))) {
        return Fail(call, "mime64", "cannot write", out_word);
      }
      return 0;
    }
    Mime64Decoded decoded = DecodeMime64(data);
    if (!decoded.is_base64) {
      Put(call.out, Mime64NoDataNotice(in_word));
      // A separate output receives the input unchanged, so a caller looking for that file still
      // finds the text; in place there is nothing to write. The status is 1 either way, as nothing
      // was decoded.
      if (!Files(call).Same(in, out) && !Files(call).WriteReplacing(out, data)) {
        return Fail(call, "mime64", "cannot write", out_word);
      }
      return 1;
    }
    if (!Files(call).WriteReplacing(out, decoded.bytes)) {
      return Fail(call, "mime64", "cannot write", out_word);
    }
    return 0;
  });
}

int RunUue(const ToolCall& call) {
  const Args& args = call.args;
  constexpr const char* kUsage =
      "usage: uue x [/q] FILE\n"
      "Writes every uuencoded file of FILE into the current folder (/q: quietly).\n";
  if (args.empty() || !SameNoCase(args[0], "x")) return Usage(call, kUsage);
  bool quiet = false;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The quiet switch may stand before or after the file name; every other word counts as a file,
    // and exactly one is required below.
    if (SameNoCase(args[i], "/q") || SameNoCase(args[i], "-q")) {
      quiet = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return Usage(call, kUsage);
  return Guarded(call, "uue", [&] {
    std::string data;
    if (!Files(call).Read(At(call, files[0]), data)) {
      return Fail(call, "uue", "cannot read", files[0]);
    }
    std::vector<std::string> written =
        ExtractUuencoded(data, call.folder.empty() ? "." : call.folder, Files(call));
    if (!quiet) {
      for (const std::string& name : written) Put(call.out, name + "\n");
      if (written.empty()) Put(call.out, "uue: no uuencoded file in " + files[0] + "\n");
    }
    // One file written is enough for status 0, and /q silences the listing without changing the
    // status.
    return written.empty() ? 1 : 0;
  });
}

const std::vector<Tool>& AllTools() {
  // Built once, at the first call, and kept for the life of the process, so the returned reference
  // stays valid.
  static const std::vector<Tool> tools = {
      {"dos_koi", RunDosKoi}, {"koi_dos", RunKoiDos}, {"win_dos", RunWinDos},
      {"ravno", RunRavno},    {"mime64", RunMime64},  {"uue", RunUue},
  };
  return tools;
}

std::string ToolMark(std::string_view name) {
  const std::string separator = "\x01";
  // Must equal POSTRIX_TOOL_MARK(name) byte for byte, so a change to the wording or the separators
  // has to be made in both.
  return separator + "POSTRIX conversion tool" + separator + std::string(name) + separator +
         POSTRIX_TOOLS_CODE + separator;
}

int ToolProgram(int argc, char** argv, int (*run)(const ToolCall& call)) {
  ToolCall call;
  char self[4096];
  // The link leads to the executable itself, however it was called, so dos_koi looks beside the
  // real file. readlink adds no terminating zero, hence the assignment by length; on failure the
  // program path stays empty.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) call.program.assign(self, static_cast<std::size_t>(n));
  // The test keeps argv + 1 from passing argv + argc when argc is 0. The other fields keep their
  // defaults: the process's folder, its standard streams and the host's files.
  if (argc > 1) call.args.assign(argv + 1, argv + argc);
  return run(call);
}

}  // namespace postrix::tools
