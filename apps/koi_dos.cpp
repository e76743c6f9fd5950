// The work folder's koi_dos tool: KOI8-R to code page 866 (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunKoiDos(postrix::tools::Arguments(argc, argv));
}
