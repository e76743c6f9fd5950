// The work folder's dos_koi tool: code page 866 to KOI8-R or windows-1251 (tools/tools.h).
#include "tools/tools.h"
#include "tools/tools_code.h"

// The mark by which the gateway knows this file for its own dos_koi (tools/tools.h).
[[gnu::used]] static const char kMark[] = POSTRIX_TOOL_MARK("dos_koi");

int main(int argc, char** argv) {
  return postrix::tools::ToolProgram(argc, argv, postrix::tools::RunDosKoi);
}
