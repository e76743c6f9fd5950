// The work folder's mime64 tool: base64 encoding and decoding (tools/tools.h).
#include "tools/tools.h"
#include "tools/tools_code.h"

// The mark by which the gateway knows this file for its own mime64 (tools/tools.h).
[[gnu::used]] static const char kMark[] = POSTRIX_TOOL_MARK("mime64");

int main(int argc, char** argv) {
  return postrix::tools::ToolProgram(argc, argv, postrix::tools::RunMime64);
}
