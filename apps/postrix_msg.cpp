// postrix-msg VERB ...: the netmail tool, run in a program folder (reader/msg_command.h).
#include <string>
#include <vector>

#include "reader/msg_command.h"

int main(int argc, char** argv) {
  return postrix::RunMsgTool(std::vector<std::string>(argv + 1, argv + argc));
}
