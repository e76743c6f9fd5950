// The command lines of the six tools. Callers learn of a failure only from the files left on
// disk, so a tool that cannot read its input writes nothing (and mime64 removes an old output
// file that would otherwise pass for its result); messages go to stderr, usage errors exit 2.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "tools/tools.h"

namespace postrix::tools {
namespace {

using Args = std::vector<std::string>;

int Usage(const char* text) {
  std::fputs(text, stderr);
  return 2;
}

int Fail(std::string_view tool, std::string_view what, const std::string& path) {
  std::fprintf(stderr, "%.*s: %.*s %s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(what.size()), what.data(), path.c_str());
  return 1;
}

// Runs a tool body; no failure escapes as a crash (an input too big for memory included).
template <typename Body>
int Guarded(std::string_view tool, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), e.what());
    return 1;
  }
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return a == b || (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

// An old output file would look like this run's result; a regular file only.
void RemoveStaleOutput(const std::string& in, const std::string& out) {
  struct stat st {};
  if (!SameFile(in, out) && lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    unlink(out.c_str());
  }
}

std::string LastComponent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int ConvertFile(const char* tool, const char* usage, const Args& args, Conversion conversion) {
  if (args.empty() || args.size() > 2) return Usage(usage);
  return Guarded(tool, [&] {
    const std::string& in = args[0];
    const std::string& out = args.back();
    std::string data;
    if (!ReadFileBytes(in, data)) return Fail(tool, "cannot read", in);
    if (!WriteFileReplacing(out, ConvertCharset(data, conversion))) {
      return Fail(tool, "cannot write", out);
    }
    return 0;
  });
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return argc > 1 ? Args(argv + 1, argv + argc) : Args();
}

int RunDosKoi(const Args& args) {
  bool windows = FolderHasName(ProgramFolder(), "dos_koi.old");
  return ConvertFile("dos_koi",
                     "usage: dos_koi IN [OUT]\n"
                     "Converts a code page 866 text to KOI8-R, or to windows-1251 when a file\n"
                     "dos_koi.old lies beside the program. One file is converted in place.\n",
                     args, windows ? Conversion::kDosToWin : Conversion::kDosToKoi);
}

int RunKoiDos(const Args& args) {
  return ConvertFile("koi_dos",
                     "usage: koi_dos IN [OUT]\n"
                     "Converts a KOI8-R text to code page 866. One file is converted in place.\n",
                     args, Conversion::kKoiToDos);
}

int RunWinDos(const Args& args) {
  return ConvertFile("win_dos",
                     "usage: win_dos IN [OUT]\n"
                     "Converts a windows-1251 text to code page 866. One file is converted in "
                     "place.\n",
                     args, Conversion::kWinToDos);
}

int RunRavno(const Args& args) {
  if (args.empty() || args.size() > 2) {
    return Usage(
        "usage: ravno IN [OUT]\n"
        "Decodes a quoted-printable text. One file is decoded in place.\n");
  }
  return Guarded("ravno", [&] {
    std::string data;
    if (!ReadFileBytes(args[0], data)) return Fail("ravno", "cannot read", args[0]);
    if (!WriteFileReplacing(args.back(), DecodeQuotedPrintable(data))) {
      return Fail("ravno", "cannot write", args.back());
    }
    return 0;
  });
}

int RunMime64(const Args& args) {
  constexpr const char* kUsage =
      "usage: mime64 -e IN [OUT]   encode IN to base64 (three header lines, then the data)\n"
      "       mime64 [-d] IN [OUT] decode a base64 text\n"
      "One file is replaced by the result.\n";
  std::size_t first = 0;
  bool encode = false;
  if (!args.empty() && args[0].size() == 2 && (args[0][0] == '-' || args[0][0] == '/')) {
    if (SameNoCase(args[0].substr(1), "e")) {
      encode = true;
    } else if (!SameNoCase(args[0].substr(1), "d")) {
      return Usage(kUsage);
    }
    first = 1;
  }
  if (args.size() - first < 1 || args.size() - first > 2) return Usage(kUsage);
  const std::string& in = args[first];
  const std::string& out = args.back();
  return Guarded("mime64", [&] {
    std::string data;
    if (!ReadFileBytes(in, data)) {
      RemoveStaleOutput(in, out);
      return Fail("mime64", "cannot read", in);
    }
    if (encode) {
      if (!WriteFileReplacing(out, EncodeMime64(data, LastComponent(in)))) {
        return Fail("mime64", "cannot write", out);
      }
      return 0;
    }
    Mime64Decoded decoded = DecodeMime64(data);
    if (!decoded.is_base64) {
      std::printf("mime64: %s holds no base64 data; left as it is\n", in.c_str());
      if (!SameFile(in, out) && !WriteFileReplacing(out, data)) {
        return Fail("mime64", "cannot write", out);
      }
      return 1;
    }
    if (!WriteFileReplacing(out, decoded.bytes)) return Fail("mime64", "cannot write", out);
    return 0;
  });
}

int RunUue(const Args& args) {
  constexpr const char* kUsage =
      "usage: uue x [/q] FILE\n"
      "Writes every uuencoded file of FILE into the current folder (/q: quietly).\n";
  if (args.empty() || !SameNoCase(args[0], "x")) return Usage(kUsage);
  bool quiet = false;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (SameNoCase(args[i], "/q") || SameNoCase(args[i], "-q")) {
      quiet = true;
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return Usage(kUsage);
  return Guarded("uue", [&] {
    std::string data;
    if (!ReadFileBytes(files[0], data)) return Fail("uue", "cannot read", files[0]);
    std::vector<std::string> written = ExtractUuencoded(data, ".");
    if (!quiet) {
      for (const std::string& name : written) std::printf("%s\n", name.c_str());
      if (written.empty()) std::printf("uue: no uuencoded file in %s\n", files[0].c_str());
    }
    return written.empty() ? 1 : 0;
  });
}

}  // namespace postrix::tools
