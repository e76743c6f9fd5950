// The work folder's koi_dos tool: KOI8-R to code page 866 (tools/tools.h).
#include "tools/tools.h"
#include "tools/tools_code.h"

// The mark by which the gateway knows this file for its own koi_dos (tools/tools.h).
[[gnu::used]] static const char kMark[] = POSTRIX_TOOL_MARK("koi_dos");

int main(int argc, char** argv) {
  return postrix::tools::ToolProgram(argc, argv, postrix::tools::RunKoiDos);
}
