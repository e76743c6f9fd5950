// The work folder's uue tool: uudecoding into the current folder (tools/tools.h).
#include "tools/tools.h"
#include "tools/tools_code.h"

// The mark by which the gateway knows this file for its own uue (tools/tools.h).
[[gnu::used]] static const char kMark[] = POSTRIX_TOOL_MARK("uue");

int main(int argc, char** argv) {
  return postrix::tools::ToolProgram(argc, argv, postrix::tools::RunUue);
}
