// The conversion tools registered for in-process calls, as the gateway's main does it.
#pragma once

#include "platform/command.h"
#include "testkit/test_program.h"
#include "tools/tools.h"

namespace postrix::testkit {

inline InProcessPrograms OwnTools() {
  InProcessPrograms programs;
  for (const tools::Tool& tool : tools::AllTools()) {
    programs.Add(tools::ToolMark(tool.name), [run = tool.run](const InProcessCall& c) {
      return run({c.program, c.folder, c.args, c.out, c.err, c.files});
    });
  }
  return programs;
}

// A program in a fresh temp folder whose commands reach our own tools in-process (and any
// other program as a process), as the gateway runs them.
struct ToolProgram {
  TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  InProcessPrograms tools = OwnTools();
  HostCommandRunner runner{fs, console, &tools};
  FakeClock clock;
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
};

// The same program with every tool started as a process, to compare with a ToolProgram.
struct ProcessProgram {
  TempDir dir;
  VirtualConsole console;
  FileSystem fs{dir.path()};
  HostCommandRunner runner{fs, console};  // no program is called in process
  FakeClock clock;
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
};

}  // namespace postrix::testkit
