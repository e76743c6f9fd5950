// Where `postrix init` finds the files it puts into a program folder.
//
// The rule: the folder "lib/postrix" beside the folder of the running postrix program. An
// installed postrix (PREFIX/bin/postrix) finds PREFIX/lib/postrix; a built one
// (build/bin/postrix) finds build/lib/postrix, which the build fills with the same files.
// The e-mail client's setup program and the netmail tool are looked for beside postrix.
#pragma once

#include <string>
#include <vector>

namespace postrix {

// The conversion tools under the names a program folder's work folder holds them by.
inline const std::vector<std::string> kToolNames = {"dos_koi.com", "koi_dos.com", "win_dos.com",
                                                    "ravno.com",   "mime64.exe",  "uue.exe"};
// The e-mail client's connection scripts and notes, by their names in its folder.
inline const std::vector<std::string> kClientScripts = {"_local.bat", "_modem.bat"};
inline const std::vector<std::string> kClientNotes = {"chatscr.cfg", "pppdrc.cfg", "wattmp.cfg"};

struct ProgramFiles {
  std::string files;        // the folder of the tools, scripts and notes
  std::string nmsetup;      // the e-mail client's setup program
  std::string postrix_msg;  // the netmail tool; empty when it is not there
};

// The files beside the program at `program_path` (the running postrix). Answers an empty
// text and sets `error` to what is missing when a file is not there.
ProgramFiles FindProgramFiles(const std::string& program_path, std::string& error);

// The path of the running program (/proc/self/exe), or `argv0` when that cannot be read.
std::string RunningProgram(const std::string& argv0);

}  // namespace postrix
