// A program context for the fuzz targets: a scratch program folder, the virtual console
// answering Enter to every wait, the fake clock, and the real conversion tools in work\.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/files.h"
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

struct FuzzProgram {
  FuzzProgram() {
    console.SetFallbackKey(Key{13, 0, false});
    console.SetInteractive(false);
  }
  // In memory where there is a memory file system: the import flushes the files it writes to
  // the disk, which would bound a fuzz run to a few dozen inputs a second.
  testkit::TempDir dir{std::filesystem::is_directory("/dev/shm")
                           ? std::filesystem::path("/dev/shm")
                           : std::filesystem::temp_directory_path()};
  VirtualConsole console;
  FileSystem fs{dir.path()};
  InProcessPrograms own_tools = OwnTools();
  HostCommandRunner runner{fs, console, &own_tools};
  FakeClock clock{LocalTime{2026, 12, 22, 14, 0, 0, 2, 180}};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};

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

// Stops the run with a message a person can read; libFuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(std::string_view what) {
  fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  abort();
}

}  // namespace postrix::fuzz
