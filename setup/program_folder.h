// Making a program folder for a point (`postrix init`), or bringing one up to date.
//
// A new folder gets postrix.cfg, the work folder with the conversion tools and an address
// book, the e-mail client's folder nmail\ (nm.cfg, its connection scripts, setup program and
// notes), the netmail, sent, archive and files folders, and a GoldED folder:
// - with an existing GoldED configuration, golded\ is a link to GoldED's own folder, which is
//   never written to; the netmail folder is the one that configuration names;
// - without one, golded\ is a folder of its own with a small configuration (name, address,
//   netmail area) and the netmail tool in GoldED's place.
// Run again on the same folder it refreshes the tools, the setup program and the connection
// scripts (a script the user has changed is kept, the new one put beside it as *.new), and
// leaves every other file that is there alone.
#pragma once

#include <string>
#include <vector>

#include "setup/program_files.h"

namespace postrix {

struct InitRequest {
  std::string folder;   // the program folder, a host path
  std::string name;     // the user's name, UTF-8 (written in code page 866)
  std::string address;  // the user's FidoNet address, zone:net/node.point
  std::string email;    // the user's e-mail address, user@domain
  std::string golded;   // an existing GoldED configuration file; empty: none
  std::string netmail;  // the netmail folder, when the GoldED configuration names none
};

struct InitReport {
  std::string error;                   // non-empty: the folder was refused, nothing more done
  bool fresh = false;                  // the folder had no postrix.cfg before
  std::vector<std::string> made;       // files and folders made, as the program names them
  std::vector<std::string> refreshed;  // the program's own files brought up to date
  std::vector<std::string> kept;       // the user's files left as they were
  std::vector<std::string> notes;      // what the user should know or still do
};

// The checks of the options' values; each answers what is wrong, or empty.
std::string CheckName(const std::string& name);
std::string CheckFidoAddress(const std::string& address);
std::string CheckEmail(const std::string& email);

// True when `folder` may be made a program folder: missing, empty, or holding only what a
// program folder holds. Otherwise `why` names what is in the way.
bool UsableFolder(const std::string& folder, std::string& why);

InitReport MakeProgramFolder(const InitRequest& request, const ProgramFiles& files);

}  // namespace postrix
