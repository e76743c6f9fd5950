// The files of a program folder ready for a mail exchange: postrix.cfg, the GoldED
// configuration, the e-mail client's folder with nm.cfg (inbox "in", outbox "out"), dummy.cfg
// and an empty _local.bat, and every folder the exchange checks. The tools are the caller's.
#pragma once

#include <string>

#include "shell/nm_config.h"
#include "testkit/temp_dir.h"

namespace postrix::testkit {

// Writes the folder at `root` inside `dir` ("" for the temp folder itself, else "name/").
inline void WriteProgramFolder(const TempDir& dir, const std::string& root = "") {
  dir.Write(root + "postrix.cfg",
            "GEDPATH golded\r\nGEDCONFIG golded.cfg\r\nDOSMAIL nmail\r\nARCHIVE archive\r\n"
            "FILES files\r\nNETMAIL netmail\r\nSENT sent\r\nCONNECTION local\r\n"
            "LOGFILE postrix.log\r\n");
  dir.Write(root + "golded/golded.cfg", "USERNAME Ivan Petrov\r\nADDRESS 2:5020/4441.12\r\n");
  dir.Write(root + "nmail/nm.cfg", MakeNmConfig("example.org", "in", "out", "ivan"));
  dir.Write(root + "nmail/dummy.cfg", "");
  dir.Write(root + "nmail/_local.bat", "");
  for (const char* folder : {"nmail/in", "nmail/out", "archive", "files", "netmail", "sent"}) {
    dir.MakeDir(root + folder);
  }
}

}  // namespace postrix::testkit
