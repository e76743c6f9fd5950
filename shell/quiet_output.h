// What an unattended run without a terminal prints (cron mails every line it gets).
//
// Without a terminal and without the command-line word VERBOSE (or -v) a run is quiet: of the
// lines the exchange and its scans write, only those that say what happened to a mail or
// that something failed are printed; the banner, the progress lines and the countdowns stay
// in the log file only. A run that sent and received nothing and had no failure prints
// nothing. The exchange adds one line per mail sent ("Sent to NAME: SUBJECT") and per mail
// received ("Received from NAME: SUBJECT") in a quiet run. Dialog messages and the exit
// status's line go to standard error as always. VERBOSE prints every line as with no filter.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// True for an unattended run (AUTO, CHECK) without a terminal and without VERBOSE or -V on
// the command line (which is upper case).
bool QuietRun(const Program& p);

// The filter of a quiet run's lines. Kept: a line with "Failed" in it (a scan's failed file,
// its trap), the exchange's reports (a client run's reason, delivery warnings and filing
// problems, mails refused for good or set aside, warnings, mails sent and received), and the lines
// that continue a kept one (they begin with two blanks). A line the same as the last one kept is
// not printed again (the same reason after each of 99 runs prints once).
class QuietLines {
 public:
  bool operator()(std::string_view line);

 private:
  bool reporting_ = false;  // the last line not a continuation was a report
  bool printing_ = false;   // and it was printed
  std::string last_;        // the last report printed
};

}  // namespace postrix
