// The conversion tools registered for in-process calls, as the gateway's main does it.
#pragma once

#include "platform/command.h"
#include "tools/tools.h"

namespace postrix::testkit {

inline InProcessPrograms OwnTools() {
  InProcessPrograms programs;
  for (const tools::Tool& tool : tools::AllTools()) {
    programs.Add(tools::ToolMark(tool.name), [run = tool.run](const InProcessCall& c) {
      return run({c.program, c.folder, c.args, c.out, c.err});
    });
  }
  return programs;
}

}  // namespace postrix::testkit
