// The work folder's uue tool: uudecoding into the current folder (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunUue(postrix::tools::Arguments(argc, argv));
}
