// The setup program's command line, for scripted set-up without a terminal:
//   nmsetup.exe --address=ivan@example.org --smtp-host=smtp.example.org --pop-host=...
// Every option also takes its value as the next word ("--smtp-port 465").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailclient/client_settings.h"

namespace postrix {

// The option list printed by --help.
std::string SetupUsage();

// What the command line asks for.
struct SetupRequest {
  bool help = false;
  bool show = false;     // print the settings, change nothing
  bool changes = false;  // at least one setting given
};

// Applies the words (without the program name) to `c`. Answers the first error as one line
// (empty when none); an error never repeats the value given to --password.
std::string ApplySetupWords(const std::vector<std::string>& words, ClientSettings& c,
                            SetupRequest& request);

// The settings as "name value" lines, in the option names' words.
std::string DescribeSettings(const ClientSettings& c);

}  // namespace postrix
