// `postrix init DIR`: the command line of making a program folder.
//   postrix init [--name=TEXT] [--address=ZONE:NET/NODE.POINT] [--email=ADDRESS]
//                [--golded=FILE] [--netmail=FOLDER] [--yes] DIR
// What is not given is asked for on standard input, unless --yes asks nothing.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace postrix {

// The help text of `postrix init --help`.
std::string InitUsage();

// Runs `postrix init` with the words after "init"; `program` is the running postrix (its
// folder tells where the program's files are, see setup/program_files.h). `terminal` says
// whether standard input is a terminal (the e-mail client's setup is then offered). Answers
// the exit status: 0 done, 1 refused (the reason on `err`), 2 a usage error.
int RunInit(const std::vector<std::string>& words, const std::string& program, std::istream& in,
            std::ostream& out, std::ostream& err, bool terminal);

}  // namespace postrix
