// postrix-msg: the netmail tool's command line (list, show, write, reply, delete, mark,
// browse), run in a program folder.
#pragma once

#include <string>
#include <vector>

namespace postrix {

// Exit statuses: done, refused (with a one-line reason on standard error), wrong usage.
enum MsgStatus : int { kMsgOk = 0, kMsgRefused = 1, kMsgUsage = 2 };

// Runs the tool on its arguments (without the program name) with the process's standard
// input, output and error; answers the exit status.
int RunMsgTool(const std::vector<std::string>& args);

}  // namespace postrix
