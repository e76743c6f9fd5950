// A program context for the fuzz targets: a scratch program folder, the virtual console
// answering Enter to every wait, the fake clock, and the real conversion tools in work\.
#pragma once

#include <fcntl.h>
#include <iconv.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netmail/tool_calls.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory_files.h"
#include "platform/virtual_console.h"
#include "testkit/temp_dir.h"
#include "textui/program.h"
#include "tools/tools.h"

namespace postrix::fuzz {

// The conversion tools called in the runner's process, as the gateway calls them.
inline InProcessPrograms OwnTools() {
  InProcessPrograms own;
  for (const tools::Tool& tool : tools::AllTools()) {
    own.Add(tools::ToolMark(tool.name), [run = tool.run](const InProcessCall& c) {
      return run({c.program, c.folder, c.args, c.out, c.err, c.files});
    });
  }
  return own;
}

// Where a target's program folder is made: in the folder scripts/fuzz gives
// (POSTRIX_FUZZ_SCRATCH), which it removes after the run together with what workers it stopped
// left there; else in memory where there is a memory file system (the import flushes the
// files it writes to the disk, which would bound a run to a few dozen inputs a second).
inline std::filesystem::path ScratchBase() {
  const char* given = std::getenv("POSTRIX_FUZZ_SCRATCH");
  if (given != nullptr && std::filesystem::is_directory(given)) return given;
  return std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path();
}

// The targets keep their program for the whole process (it is never destroyed, so nothing
// runs after a worker's last input): its folder goes when the process exits.
inline void RemoveAtExit(const std::string& folder) {
  static std::vector<std::string>* folders = [] {
    auto* list = new std::vector<std::string>;
    std::atexit([] {
      std::error_code ec;
      for (const std::string& f : *folders) std::filesystem::remove_all(f, ec);
    });
    return list;
  }();
  folders->push_back(folder);
}

// The C library loads a character set's converter when a conversion to or from it is opened
// and unloads it again soon after the last one is closed: an input in windows-1251 then costs a
// load of the converter (and libFuzzer, seeing the memory that takes, runs the input again to
// look for a leak). One conversion of each set the mails name kept open keeps them loaded.
inline void KeepConvertersLoaded() {
  static const char* const kSets[] = {"CP1251", "KOI8-R",     "KOI8-U",     "CP1252",
                                      "CP1250", "IBM866",     "UTF-16",     "UTF-32",
                                      "UTF-7",  "ISO-8859-2", "ISO-8859-5", "MACCYRILLIC"};
  static iconv_t open[std::size(kSets)] = {};  // never closed; held here, so no leak
  if (open[0] != iconv_t{}) return;
  for (std::size_t i = 0; i < std::size(kSets); ++i) open[i] = iconv_open("UTF-8", kSets[i]);
}

struct FuzzProgram {
  FuzzProgram() {
    KeepConvertersLoaded();
    console.SetFallbackKey(Key{13, 0, false});
    console.SetInteractive(false);
    RemoveAtExit(dir.path());
  }
  testkit::TempDir dir{ScratchBase()};
  VirtualConsole console;
  FileSystem fs{dir.path()};
  InProcessPrograms own_tools = OwnTools();
  HostCommandRunner runner{fs, console, &own_tools};
  FakeClock clock{LocalTime{2026, 12, 22, 14, 0, 0, 2, 180}};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};

  // Holds every file matching each DOS pattern in memory (FileSystem::KeepInMemory), the
  // scratch files of the tools included: an input then costs no file on the disk, and a run
  // does tens of thousands of them a second. A write to a path not held still reaches the
  // disk, where a target's check of the folders finds it.
  void HoldInMemory(std::initializer_list<const char*> patterns = {}) {
    KeepWorkFilesInMemory(p);
    for (const char* pattern : patterns) fs.KeepInMemory(pattern);
  }

  // Copies the conversion tools beside the fuzz target into work\ under the names the
  // program runs.
  void InstallTools() {
    namespace fs = std::filesystem;
    fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directories(dir.Host("work"));
    const char* names[][2] = {{"dos_koi", "dos_koi.com"}, {"koi_dos", "koi_dos.com"},
                              {"win_dos", "win_dos.com"}, {"ravno", "ravno.com"},
                              {"mime64", "mime64.exe"},   {"uue", "uue.exe"}};
    for (auto& n : names) {
      fs::copy_file(bin / n[0], dir.Host(std::string("work/") + n[1]),
                    fs::copy_options::overwrite_existing);
    }
  }
};

// Writes a file on the disk as it is (made or truncated): three system calls, where a stream
// costs a dozen and its buffers. For an input a target puts on the disk before each run.
inline void WriteHostFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool whole = fd >= 0;
  for (std::size_t done = 0; whole && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    whole = n > 0;
    if (whole) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (!whole) {
    fprintf(stderr, "fuzz set-up: cannot write %s\n", path.c_str());
    abort();
  }
}

// Tells whether anything was made, changed, moved or removed on the disk in a set of folders
// (not below them) since the last question: one system call per question, where a walk
// over the folders would cost dozens.
class DiskWatch {
 public:
  explicit DiskWatch(const std::vector<std::string>& host_folders) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& folder : host_folders) {
      int wd = inotify_add_watch(fd_, folder.c_str(),
                                 IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF);
      if (wd >= 0) names_.resize(wd + 1), names_[wd] = folder;
    }
  }
  ~DiskWatch() { close(fd_); }
  // What changed ("folder/name" for each event), empty when nothing did.
  std::string Changes() {
    alignas(inotify_event) char buffer[4096];
    std::string changes;
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->wd >= 0 && e->wd < static_cast<int>(names_.size())) changes += names_[e->wd];
        changes += "/";
        if (e->len > 0) changes += e->name;
        changes += "\n";
        at += sizeof(inotify_event) + e->len;
      }
    }
    return changes;
  }

 private:
  int fd_ = -1;
  std::vector<std::string> names_;
};

// Takes every file held in memory out of existence as a deletion does (MemoryFiles::Gone),
// but those under the keys in `keep`: for a target that puts its folders back to their first
// state after each input, without listing each folder and deleting the files one by one.
inline void ForgetHeldFiles(MemoryFiles& held, std::initializer_list<std::string_view> keep) {
  std::vector<std::string> gone;
  for (const auto& [key, file] : held.files()) {
    if (!file.present) continue;
    bool kept = false;
    for (std::string_view k : keep) kept = kept || key == k;
    if (!kept) gone.push_back(key);
  }
  for (const std::string& key : gone) held.Gone(key);
}

// Stops the run with a message a person can read; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(std::string_view what) {
  fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  abort();
}

// Empties a value a target keeps from one input to the next, its memory given back (an
// assignment would keep a string's or a vector's buffer): an input that ends holding more
// memory than it started with makes libFuzzer run it again and look for a leak.
template <typename T>
void Fresh(T& value) {
  T gone = std::move(value);
  value = T{};
}

}  // namespace postrix::fuzz
