// The work folder's ravno tool: quoted-printable decoding (tools/tools.h).
#include "tools/tools.h"
#include "tools/tools_code.h"

// The mark by which the gateway knows this file for its own ravno (tools/tools.h).
[[gnu::used]] static const char kMark[] = POSTRIX_TOOL_MARK("ravno");

int main(int argc, char** argv) {
  return postrix::tools::ToolProgram(argc, argv, postrix::tools::RunRavno);
}
