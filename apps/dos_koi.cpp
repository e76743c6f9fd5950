// The work folder's dos_koi tool: code page 866 to KOI8-R or windows-1251 (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunDosKoi(postrix::tools::Arguments(argc, argv));
}
