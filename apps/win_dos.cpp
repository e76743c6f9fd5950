// The work folder's win_dos tool: windows-1251 to code page 866 (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunWinDos(postrix::tools::Arguments(argc, argv));
}
