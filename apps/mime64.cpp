// The work folder's mime64 tool: base64 encoding and decoding (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunMime64(postrix::tools::Arguments(argc, argv));
}
