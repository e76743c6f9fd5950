#include "platform/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "platform/virtual_console.h"
#include "testkit/test_program.h"
#include "tools/tools.h"

namespace postrix {
namespace {

using testkit::TempDir;

TEST(CommandLineParsing, SplitsWordsAndRedirections) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string line;
    Words words;
    std::string out;
    bool append;
    std::string in;
  } cases[] = {
      {"work\\mime64.exe -e files\\A.ZIP work\\mime.tmp >nul",
       {"work\\mime64.exe", "-e", "files\\A.ZIP", "work\\mime.tmp"},
       "nul",
       false,
       ""},
      // no blank before the redirection
      {"work\\win_dos work\\message.tmp work\\message.tmp>nul",
       {"work\\win_dos", "work\\message.tmp", "work\\message.tmp"},
       "nul",
       false,
       ""},
      {"work\\mime64.exe work\\subject.tmp > work\\mime64.tmp",
       {"work\\mime64.exe", "work\\subject.tmp"},
       "work\\mime64.tmp",
       false,
       ""},
      {"..\\work\\uue.exe x /q uue.tmp >NUL",
       {"..\\work\\uue.exe", "x", "/q", "uue.tmp"},
       "NUL",
       false,
       ""},
      {"prog >>log.txt arg", {"prog", "arg"}, "log.txt", true, ""},
      {"prog<in.txt >out.txt", {"prog"}, "out.txt", false, "in.txt"},
      {"prog \"a b\"\tc  \"x>y\" d\"e f\"g", {"prog", "a b", "c", "x>y", "de fg"}, "", false, ""},
      {"prog \"\" >\"my out.txt\"", {"prog", ""}, "my out.txt", false, ""},
      {"prog >a.txt >b.txt", {"prog"}, "b.txt", false, ""},
      {"prog >", {"prog"}, "", false, ""},
      {" \t ", {}, "", false, ""},
  };
  for (const Case& c : cases) {
    ParsedCommand cmd = ParseCommandLine(c.line);
    EXPECT_EQ(cmd.words, c.words) << c.line;
    EXPECT_EQ(cmd.stdout_path, c.out) << c.line;
    EXPECT_EQ(cmd.append, c.append) << c.line;
    EXPECT_EQ(cmd.stdin_path, c.in) << c.line;
  }
}

// A program folder with stub programs. "rec" records its own path, its folder, the target of
// its standard output, its ignored signals and its arguments (one per line, in brackets) into
// "argv.txt" of the program folder, then says "hello" on standard output.
class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeProgram("work/Rec.COM", RecorderScript());
    MakeProgram("work/cat.exe", "#!/bin/sh\ncat\n");
    dir.Write("work/Job.BAT", "echo \"bat $1 $2\" > batout.txt\n");  // not executable: sh runs it
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  std::string RecorderScript() const {
    return "#!/bin/sh\n"
           "out=$(readlink /proc/$$/fd/1)\n"
           "{ echo \"$0\"; pwd -P; echo \"$out\"; grep '^SigIgn' /proc/$$/status\n"
           "  for a in \"$@\"; do echo \"[$a]\"; done; } > '" +
           dir.Host("argv.txt") +
           "'\n"
           "echo hello\n";
  }
  void MakeProgram(const std::string& rel, const std::string& text) const {
    dir.Write(rel, text);
    ::chmod(dir.Host(rel).c_str(), 0755);
  }
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::string text = dir.Read("argv.txt");
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    return lines;
  }
  // The recorded arguments, without the lines about the process.
  std::vector<std::string> RecordedArgs() const {
    std::vector<std::string> lines = Recorded();
    return lines.size() < 4 ? lines : std::vector<std::string>(lines.begin() + 4, lines.end());
  }
  // Every name under the program folder but the recorder's own file.
  std::set<std::string> AllNames() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      names.insert(std::filesystem::relative(e.path(), dir.path()).string());
    }
    names.erase("argv.txt");
    return names;
  }

  TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  HostCommandRunner runner{fs, console};
  std::string saved_path_;
};

TEST_F(CommandRunnerTest, FindsProgramsAsCommandComDid) {
  MakeProgram("work/Tool.EXE", "#!/bin/sh\n");
  MakeProgram("work/given", "#!/bin/sh\n");
  MakeProgram("work/given.com", "#!/bin/sh\n");
  MakeProgram("work/both.com", "#!/bin/sh\n");
  MakeProgram("work/both.exe", "#!/bin/sh\n");
  dir.Write("work/data.com", "not executable");
  dir.MakeDir("work/folder.exe");
  const std::string w = dir.Host("work/");
  struct Case {
    std::string word, host;
  } cases[] = {
      {"work\\rec", w + "Rec.COM"},
      {"WORK\\REC.com", w + "Rec.COM"},
      {"work\\tool", w + "Tool.EXE"},
      {"work\\job", w + "Job.BAT"},
      {"work\\given", w + "given"},  // the name as given comes first
      {"work\\both", w + "both.com"},
      {"work\\data", ""},
      {"work\\folder", ""},
      {"work\\missing", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(runner.FindProgram(c.word), c.host) << c.word;

  fs.ChangeDir("work");
  EXPECT_EQ(runner.FindProgram("rec"), w + "Rec.COM");
  EXPECT_EQ(runner.FindProgram("..\\work\\rec"), w + "Rec.COM");
}

// What was found is kept between runs: programs that come, go or change places later, in the
// folder itself, in one on the way or on PATH, must be found as if looked for the first time.
TEST_F(CommandRunnerTest, FindsProgramsThatComeOrGoAfterAnEarlierLookup) {
  MakeProgram("work/tool.exe", "#!/bin/sh\n");
  MakeProgram("bin/pt.exe", "#!/bin/sh\n");
  ::setenv("PATH", dir.Host("bin").c_str(), 1);
  const std::string w = dir.Host("work/");
  EXPECT_EQ(runner.FindProgram("work\\tool"), w + "tool.exe");
  EXPECT_EQ(runner.FindProgram("pt"), dir.Host("bin/pt.exe"));
  struct Step {
    const char* change;
    std::function<void()> apply;
    std::string word, host;
  } steps[] = {
      {"a .com comes before the .exe", [&] { MakeProgram("work/TOOL.COM", "#!/bin/sh\n"); },
       "work\\tool", w + "TOOL.COM"},
      {"it goes again", [&] { std::filesystem::remove(w + "TOOL.COM"); }, "work\\tool",
       w + "tool.exe"},
      {"the folder is made anew without it",
       [&] {
         std::filesystem::remove_all(dir.Host("work"));
         MakeProgram("work/Tool.Bat", "echo\n");
       },
       "work\\tool", w + "Tool.Bat"},
      {"a program of the name comes into the current folder",
       [&] { MakeProgram("pt.com", "#!/bin/sh\n"); }, "pt", dir.Host("pt.com")},
      {"the PATH changes", [&] { ::setenv("PATH", dir.Host("work").c_str(), 1); }, "tool",
       w + "Tool.Bat"},
  };
  for (const Step& s : steps) {
    s.apply();
    EXPECT_EQ(runner.FindProgram(s.word), s.host) << s.change;
  }
}

TEST_F(CommandRunnerTest, LooksForBareNamesOnPath) {
  MakeProgram("bin/PathTool.Exe", "#!/bin/sh\n");
  MakeProgram("work/pathtool.com", "#!/bin/sh\n");
  ::setenv("PATH", ("/nonexistent:" + dir.Host("bin")).c_str(), 1);
  EXPECT_EQ(runner.FindProgram("PATHTOOL"), dir.Host("bin/PathTool.Exe"));
  fs.ChangeDir("work");  // the current folder comes before PATH
  EXPECT_EQ(runner.FindProgram("pathtool"), dir.Host("work/pathtool.com"));
  fs.ChangeDir("..");
  EXPECT_EQ(runner.FindProgram("work\\..\\pathtool"), "");  // a path is not looked up on PATH

  ::setenv("PATH", (dir.Host("bin") + ":" + saved_path_).c_str(), 1);
  dir.Write("bin/rec.com", RecorderScript());
  ::chmod(dir.Host("bin/rec.com").c_str(), 0755);
  fs.ChangeDir("work");
  runner.Run("rec from-path >nul");  // found as work\Rec.COM in the current folder first
  EXPECT_EQ(Recorded().at(0), dir.Host("work/Rec.COM"));
  fs.ChangeDir("..");
  runner.Run("REC from-path >nul");
  EXPECT_EQ(Recorded().at(0), dir.Host("bin/rec.com"));
  EXPECT_EQ(RecordedArgs(), std::vector<std::string>{"[from-path]"});
}

TEST_F(CommandRunnerTest, RunsInTheCurrentFolderWithHostPathsAndDefaultSignals) {
  dir.MakeDir("Work/Sub");  // a second folder that differs only in case is not taken
  dir.Write("work/Message.TMP", "");
  fs.ChangeDir("work");
  runner.Run("rec MESSAGE.TMP ..\\work\\message.tmp -e /q >nul");
  std::vector<std::string> rec = Recorded();
  ASSERT_EQ(rec.size(), 8u) << dir.Read("argv.txt");
  EXPECT_EQ(rec[0], dir.Host("work/Rec.COM"));
  EXPECT_EQ(rec[1], std::filesystem::canonical(dir.Host("work")).string());
  EXPECT_EQ(rec[2], "/dev/null");
  // No standard signal ignored: the runner ignores SIGINT itself while it waits, the program
  // must not inherit that. (The C library's own real-time signals are left out.)
  ASSERT_EQ(rec[3].rfind("SigIgn:\t", 0), 0u);
  EXPECT_EQ(std::stoull(rec[3].substr(8), nullptr, 16) & 0x7FFFFFFFull, 0u) << rec[3];
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{"[MESSAGE.TMP]", "[" + dir.Host("work/Message.TMP") + "]",
                                      "[-e]", "[/q]"}));
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // restored after the wait
}

TEST_F(CommandRunnerTest, RedirectsToFilesAndFromFiles) {
  runner.Run("work\\rec >Out.txt");
  EXPECT_EQ(dir.Read("Out.txt"), "hello\n");
  EXPECT_EQ(Recorded().at(2), dir.Host("Out.txt"));
  runner.Run("work\\rec >> OUT.TXT");
  EXPECT_EQ(dir.Read("Out.txt"), "hello\nhello\n");
  runner.Run("work\\rec > out.txt");
  EXPECT_EQ(dir.Read("Out.txt"), "hello\n");

  dir.Write("In.txt", "some input\r\n");
  runner.Run("work\\cat <in.txt >work\\copy.txt");
  EXPECT_EQ(dir.Read("work/copy.txt"), "some input\r\n");
  runner.Run("work\\cat <missing.txt >work\\none.txt");  // nothing runs
  EXPECT_FALSE(dir.Exists("work/none.txt"));
}

TEST_F(CommandRunnerTest, RunsBatchFilesUnderTheShell) {
  dir.Write("work/words.txt", "");
  runner.Run("work\\job one work\\words.txt");
  EXPECT_EQ(dir.Read("batout.txt"), "bat one " + dir.Host("work/words.txt") + "\n");
  fs.ChangeDir("work");
  runner.Run("JOB.bat two");
  EXPECT_EQ(dir.Read("work/batout.txt"), "bat two \n");
}

TEST_F(CommandRunnerTest, HostileNamesRunNothingButTheNamedProgram) {
  const std::string hostile[] = {"a;touch pwned1", "$(touch pwned2)", "`touch pwned3`", "it's",
                                 "two words",      "a|touch pwned4",  "x&&touch pwned5"};
  std::string line = "work\\rec";
  std::vector<std::string> expected;
  for (const std::string& h : hostile) {
    line += " \"" + h + "\"";
    expected.push_back("[" + h + "]");
  }
  line += " $(touch pwned6) `touch pwned7` ;touch >nul";
  expected.insert(expected.end(), {"[$(touch]", "[pwned6)]", "[`touch]", "[pwned7`]", "[;touch]"});

  std::set<std::string> before = AllNames();
  runner.Run(line);
  EXPECT_EQ(RecordedArgs(), expected);
  std::set<std::string> after = AllNames();
  EXPECT_EQ(after, before);

  // Hostile folder names around the program itself and in the redirection.
  const std::string folder = "$(touch pwned8);`touch pwned9` x";
  MakeProgram(folder + "/rec.com", RecorderScript());
  dir.Write(folder + "/job.bat", "echo ran > \"$(dirname \"$0\")/bat.txt\"\n");
  before = AllNames();
  runner.Run("\"" + folder + "\\rec\" arg >\"" + folder + "\\out $(touch pwned10).txt\"");
  runner.Run("\"" + folder + "\\job\"");
  EXPECT_EQ(RecordedArgs(), std::vector<std::string>{"[arg]"});
  EXPECT_EQ(dir.Read(folder + "/out $(touch pwned10).txt"), "hello\n");
  EXPECT_EQ(dir.Read(folder + "/bat.txt"), "ran\n");
  after = AllNames();
  after.erase(folder + "/out $(touch pwned10).txt");
  after.erase(folder + "/bat.txt");
  EXPECT_EQ(after, before);
}

TEST_F(CommandRunnerTest, AMissingProgramRunsNothing) {
  runner.Run("work\\nothing arg >made.txt");
  runner.Run("nothing-at-all-here >made.txt");
  runner.Run("");
  EXPECT_FALSE(dir.Exists("made.txt"));
  EXPECT_EQ(console.handovers(), 0);
}

TEST_F(CommandRunnerTest, HandsTheTerminalOverOnlyToProgramsThatUseIt) {
  runner.Run("work\\rec");
  EXPECT_EQ(console.handovers(), 1);
  runner.Run("work\\rec >nul");  // a tool with its output redirected keeps the screen
  EXPECT_EQ(console.handovers(), 1);
  console.SetInteractive(false);
  runner.Run("work\\rec");
  EXPECT_EQ(console.handovers(), 1);
}

TEST_F(CommandRunnerTest, AnInterruptWhileWaitingStopsOnlyTheProgram) {
  // The program sends SIGINT to the runner's process, as Ctrl+C at the terminal does; the
  // test process would die here if the runner did not ignore it while waiting.
  MakeProgram("work/intr.com", "#!/bin/sh\nkill -INT $PPID\necho survived > intr.txt\n");
  runner.Run("work\\intr");
  EXPECT_EQ(dir.Read("intr.txt"), "survived\n");
}

// Programs called in the runner's process: stub programs that carry a mark are called as the
// registered code, which records its call and writes to its output; everything else starts.
class InProcessTest : public CommandRunnerTest {
 protected:
  void SetUp() override {
    CommandRunnerTest::SetUp();
    if (const char* forced = std::getenv(kToolsAsProcessesVariable)) saved_forced_ = forced;
    ::unsetenv(kToolsAsProcessesVariable);
    for (const char* mark : {"<mark-a>", "<mark-b>"}) {
      programs.Add(mark, [this, mark](const InProcessCall& c) {
        calls.push_back(mark);
        last = c;
        std::string text = "in-process " + std::string(mark) + "\n";
        EXPECT_EQ(::write(c.out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return 0;
      });
    }
  }
  void TearDown() override {
    if (saved_forced_.empty()) {
      ::unsetenv(kToolsAsProcessesVariable);
    } else {
      ::setenv(kToolsAsProcessesVariable, saved_forced_.c_str(), 1);
    }
    CommandRunnerTest::TearDown();
  }
  // A stub program that says "process" when it runs as one, with the marks in its text.
  void MakeMarked(const std::string& rel, const std::string& marks) const {
    MakeProgram(rel, "#!/bin/sh\n# " + marks + "\necho process\n");
  }

  InProcessPrograms programs;
  std::vector<std::string> calls;
  InProcessCall last;
  std::string saved_forced_;
};

TEST_F(InProcessTest, AProgramIsCalledInProcessOnlyWhenItsFileCarriesOneMark) {
  struct Case {
    std::string file;  // written into work\tool.com (a .bat name for the batch case)
    std::string name;
    std::string called;  // the mark of the code called, empty: ran as a process
  } cases[] = {
      {"<mark-a>", "tool.com", "<mark-a>"},
      {"<mark-b> and more text", "tool.com", "<mark-b>"},
      {"<mark-a> <mark-b>", "tool.com", ""},  // two programs' marks: not one of ours
      {"<mark-c>", "tool.com", ""},
      {"<mark", "tool.com", ""},
      {"", "tool.com", ""},
      {"<mark-a>", "tool.bat", ""},  // a batch file always runs under the shell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " in " + c.name);
    std::filesystem::remove_all(dir.Host("work/sub"));
    MakeMarked("work/sub/" + c.name, c.file);
    HostCommandRunner own(fs, console, &programs);
    calls.clear();
    // Told beforehand, without a call.
    const std::string* mark = own.InProcessMark("work\\sub\\tool");
    EXPECT_EQ(mark != nullptr ? *mark : std::string(), c.called);
    EXPECT_TRUE(calls.empty());
    own.Run("work\\sub\\tool >out.txt");
    if (c.called.empty()) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(dir.Read("out.txt"), "process\n");
    } else {
      EXPECT_EQ(calls, std::vector<std::string>{c.called});
      EXPECT_EQ(dir.Read("out.txt"), "in-process " + c.called + "\n");
    }
  }
}

TEST_F(InProcessTest, TheCallGetsTheWordsFolderAndRedirectionsAProcessWouldGet) {
  MakeMarked("work/tool.com", "<mark-a>");
  dir.Write("work/Message.TMP", "");
  HostCommandRunner own(fs, console, &programs);
  fs.ChangeDir("work");
  own.Run("TOOL MESSAGE.TMP ..\\work\\message.tmp -e /q >..\\Out.txt");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(last.program, dir.Host("work/tool.com"));
  EXPECT_EQ(last.folder, dir.Host("work"));
  EXPECT_EQ(last.args,
            (std::vector<std::string>{"MESSAGE.TMP", dir.Host("work/Message.TMP"), "-e", "/q"}));
  EXPECT_EQ(dir.Read("Out.txt"), "in-process <mark-a>\n");
  own.Run("tool >>..\\out.txt");
  EXPECT_EQ(dir.Read("Out.txt"), "in-process <mark-a>\nin-process <mark-a>\n");
  own.Run("tool <missing.txt >..\\none.txt");  // a redirection that cannot be made: no call
  EXPECT_FALSE(dir.Exists("none.txt"));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(console.handovers(), 0);
  own.Run("tool");  // output not redirected: the terminal is handed over as for a process
  EXPECT_EQ(console.handovers(), 1);
}

TEST_F(InProcessTest, AFileReplacedAfterItsFirstRunIsLookedAtAgain) {
  MakeMarked("work/tool.com", "<mark-a>");
  HostCommandRunner own(fs, console, &programs);
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "in-process <mark-a>\n");
  // The user's own converter of the same size put in its place.
  MakeMarked("work/tool.com", "<mark-z>");
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "process\n");
  MakeMarked("work/tool.com", "<mark-b>");
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "in-process <mark-b>\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"<mark-a>", "<mark-b>"}));
}

// A tool called in process a dozen times per mail: after its first call each call looks at
// the folder changes once (for finding the program and recognising it together), and a
// program file rewritten in place since, even with its times put back, is recognised anew.
TEST_F(InProcessTest, ARepeatedCallLooksOnceAndSeesItsProgramRewritten) {
  MakeMarked("work/tool.com", "<mark-a>");
  fs.KeepInMemory("work\\*.tmp");
  fs.WriteAll("work\\text.tmp", "text");
  HostCommandRunner own(fs, console, &programs);
  own.Run("work\\tool work\\text.tmp work\\text.tmp >work\\out.tmp");
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t before = fs.FolderLooks();
    own.Run("work\\tool work\\text.tmp work\\text.tmp >work\\out.tmp");
    EXPECT_EQ(fs.FolderLooks() - before, 1u) << "call " << i + 2;
  }
  EXPECT_EQ(fs.ReadAll("work\\out.tmp"), "in-process <mark-a>\n");
  const std::string tool = dir.Host("work/tool.com");
  struct stat st {};
  ASSERT_EQ(::stat(tool.c_str(), &st), 0);
  MakeMarked("work/tool.com", "<mark-z>");  // the user's own, of the same size
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, tool.c_str(), times, 0), 0);
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "process\n");
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(InProcessTest, TheSwitchOrNoProgramsMakeEveryRunAProcess) {
  MakeMarked("work/tool.com", "<mark-a>");
  for (const char* value : {"1", "yes"}) {
    ::setenv(kToolsAsProcessesVariable, value, 1);
    HostCommandRunner forced(fs, console, &programs);
    forced.Run("work\\tool >out.txt");
    EXPECT_EQ(dir.Read("out.txt"), "process\n") << value;
  }
  ::setenv(kToolsAsProcessesVariable, "0", 1);
  HostCommandRunner own(fs, console, &programs);
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "in-process <mark-a>\n");
  runner.Run("work\\tool >out.txt");  // a runner without programs
  EXPECT_EQ(dir.Read("out.txt"), "process\n");
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(InProcessTest, AFailingCallEndsOnlyThatCall) {
  InProcessPrograms throwing;
  throwing.Add("<mark-t>", [](const InProcessCall&) -> int { throw std::runtime_error("x"); });
  MakeMarked("work/tool.com", "<mark-t>");
  HostCommandRunner own(fs, console, &throwing);
  own.Run("work\\tool >out.txt");
  EXPECT_EQ(dir.Read("out.txt"), "");
}

// Files held in memory: an own tool called in process reads and writes them (and its output
// redirected to one) without the disk; a program started as a process finds them on the disk,
// and what it leaves there is what is read afterwards.
TEST_F(InProcessTest, HeldFilesReachOwnToolsInMemoryAndProcessesOnTheDisk) {
  InProcessPrograms upper;
  upper.Add("<mark-u>", [](const InProcessCall& c) {
    std::string text;
    if (c.files == nullptr || !c.files->Read(c.args.at(0), text)) return 1;
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.files->WriteReplacing(c.args.at(1), text);
    const std::string said = "converted\n";
    return ::write(c.out, said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1;
  });
  MakeMarked("work/up.com", "<mark-u>");
  MakeProgram("work/rev.com", "#!/bin/sh\nrev \"$1\" > \"$2\"\necho reversed\n");
  fs.KeepInMemory("work\\*.tmp");
  HostCommandRunner own(fs, console, &upper);

  fs.WriteAll("work\\text.tmp", "abc\n");
  own.Run("work\\up work\\text.tmp work\\Text.tmp >work\\said.tmp");
  EXPECT_EQ(fs.ReadAll("work\\text.tmp"), "ABC\n");
  EXPECT_EQ(fs.ReadAll("work\\said.tmp"), "converted\n");
  own.Run("work\\up work\\text.tmp work\\text.tmp >>work\\said.tmp");
  EXPECT_EQ(fs.ReadAll("work\\said.tmp"), "converted\nconverted\n");
  EXPECT_FALSE(dir.Exists("work/text.tmp"));
  EXPECT_FALSE(dir.Exists("work/said.tmp"));

  own.Run("work\\rev work\\text.tmp work\\out.tmp >work\\said.tmp");
  EXPECT_EQ(fs.ReadAll("work\\out.tmp"), "CBA\n");
  EXPECT_EQ(fs.ReadAll("work\\said.tmp"), "reversed\n");
  EXPECT_EQ(dir.Read("work/text.tmp"), "ABC\n");  // written out for the process

  // Back to memory at the next write; the in-process tool reads the process's result.
  own.Run("work\\up work\\out.tmp work\\out.tmp >nul");
  EXPECT_EQ(fs.ReadAll("work\\out.tmp"), "CBA\n");
  fs.WriteAll("work\\out.tmp", "xyz\n");
  own.Run("work\\up work\\out.tmp work\\out.tmp >nul");
  EXPECT_EQ(fs.ReadAll("work\\out.tmp"), "XYZ\n");
  EXPECT_FALSE(dir.Exists("work/out.tmp"));
}

}  // namespace
}  // namespace postrix
