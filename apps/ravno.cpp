// The work folder's ravno tool: quoted-printable decoding (tools/tools.h).
#include "tools/tools.h"

int main(int argc, char** argv) {
  return postrix::tools::RunRavno(postrix::tools::Arguments(argc, argv));
}
