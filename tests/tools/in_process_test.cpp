// The tools called in the gateway's process give the same files as the tools run as
// processes: each command line runs in two copies of one program folder, once through a
// runner that knows our tools and once through one that starts every program, and the two
// folders must then hold the same names, bytes and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/command.h"
#include "platform/files.h"
#include "platform/virtual_console.h"
#include "testkit/own_tools.h"
#include "tool_test_support.h"

namespace postrix::tools {
namespace {

using testing::TempDir;

// Every file under `root` with its bytes and mode; the folder's own path in the bytes (the
// messages name the files) is written as "<dir>".
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory()) {
      files[rel] = "<folder>";
      continue;
    }
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string bytes = testing::ReadBytes(e.path().string());
    for (std::size_t at; (at = bytes.find(root)) != std::string::npos;) {
      bytes.replace(at, root.size(), "<dir>");
    }
    files[rel] = std::to_string(st.st_mode & 07777) + ":" + bytes;
  }
  return files;
}

// One program folder with the installed tools and the work files a mail run leaves there.
struct Folder {
  Folder() {
    const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                                POSTRIX_BIN_DIR + " " + dir.path();
    EXPECT_EQ(std::system(install.c_str()), 0);
    const std::string cp866 = "\x8F\xE0\xA8\xA2\xA5\xE2 \xF0\xAB\xAA\xA0 \xC9\xCD\xBB\r\n";
    dir.Write("work/subject.tmp", cp866);
    dir.Write("work/cp866.tmp", cp866);
    dir.Write("work/koi.tmp", "\xF0\xD2\xC9\xD7\xC5\xD4 \xA3\xB3\r\n");
    dir.Write("work/win.tmp", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8\r\n");
    dir.Write("work/qp.tmp", "=F0=D2=C9 soft=\r\nbreak  \r\n=3D=\r\n");
    dir.Write("work/b64.tmp", "0J/RgNC40LLQtdGC\r\n\r\ntext after\r\n");
    dir.Write("work/plain.tmp", "no base64 here: ###\r\n");
    dir.Write("work/old.tmp", "an old result\r\n");
    dir.Write("files/A.ZIP", testing::RandomBytes(3000, 7));
    dir.Write(
        "files/uue.tmp",
        "begin 644 one.txt\r\n#86)C\r\n`\r\nend\r\nbegin 600 one.txt\r\n#86)C\r\n`\r\nend\r\n");
    ::chmod(dir.Host("work/koi.tmp").c_str(), 0640);
  }
  TempDir dir;
  FileSystem fs{dir.path()};
};

TEST(InProcessTools, GiveTheSameFilesAsTheToolsRunAsProcesses) {
  struct Case {
    const char* folder;  // the current folder while it runs ("" the program folder)
    const char* line;
  } cases[] = {
      {"", "work\\dos_koi work\\subject.tmp work\\subject.tmp >nul"},
      {"", "work\\dos_koi.com work\\cp866.tmp work\\cp866.out >nul"},
      {"", "work\\koi_dos work\\koi.tmp work\\koi.tmp >nul"},
      {"", "work\\win_dos work\\win.tmp work\\win.tmp>nul"},
      {"", "work\\ravno work\\qp.tmp work\\qp.tmp >nul"},
      {"", "work\\mime64.exe -e files\\A.ZIP work\\mime.tmp >nul"},
      {"", "work\\mime64.exe -e work\\subject.tmp >work\\mime64.tmp"},
      {"", "work\\mime64 work\\b64.tmp work\\b64.tmp >nul"},
      {"", "work\\mime64.exe work\\plain.tmp >work\\mime64.tmp"},
      {"", "work\\mime64.exe work\\gone.tmp work\\old.tmp >work\\mime64.tmp"},
      {"", "work\\koi_dos work\\gone.tmp work\\gone.tmp >nul"},
      {"", "work\\ravno >work\\usage.txt"},
      {"", "work\\mime64.exe -x a >>work\\usage.txt"},
      {"files", "..\\work\\uue.exe x /q uue.tmp >nul"},
      {"files", "..\\work\\uue.exe x uue.tmp >names.txt"},
      {"files", "..\\work\\uue.exe x gone.tmp >names.txt"},
  };
  for (bool windows : {false, true}) {
    Folder own, started;
    if (windows) {
      own.dir.Write("work/DOS_KOI.OLD", "");
      started.dir.Write("work/DOS_KOI.OLD", "");
    }
    VirtualConsole console;
    console.SetInteractive(true);
    const InProcessPrograms tools = testkit::OwnTools();
    HostCommandRunner in_process(own.fs, console, &tools);
    HostCommandRunner processes(started.fs, console);
    if (std::getenv(kToolsAsProcessesVariable) == nullptr) {
      for (const char* tool :
           {"dos_koi.com", "koi_dos.com", "win_dos.com", "ravno.com", "mime64.exe", "uue.exe"}) {
        EXPECT_NE(in_process.InProcess(own.dir.Host("work/") + tool), nullptr) << tool;
      }
    }
    for (const Case& c : cases) {
      for (Folder* f : {&own, &started}) {
        if (*c.folder) f->fs.ChangeDir(c.folder);
      }
      in_process.Run(c.line);
      processes.Run(c.line);
      for (Folder* f : {&own, &started}) {
        if (*c.folder) f->fs.ChangeDir("..");
      }
      auto a = Snapshot(own.dir.path());
      auto b = Snapshot(started.dir.path());
      ASSERT_EQ(a, b) << c.line << (windows ? " with dos_koi.old" : "");
    }
    EXPECT_EQ(console.handovers(), 0);
  }
}

}  // namespace
}  // namespace postrix::tools
