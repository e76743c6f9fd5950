// Teletype output as plain text, for a console without a terminal (cron, a pipe): each line
// the program writes is printed once it is finished, as it then stands on the screen.
#pragma once

#include <string>
#include <string_view>

namespace postrix {

// Follows the console's teletype writes on one screen line: CR returns to column 1 and later
// text overwrites (so a countdown rewritten in place prints once, in its last state), BS steps
// back, BEL is dropped, LF or a wrap past column 80 finishes the line. A write that starts on
// another row or column than where the last one left off (the program moved the cursor) is
// placed at its column; on another row it first finishes the current line. Finished lines
// come out in UTF-8 without trailing blanks, each ended by LF.
class TeletypeText {
 public:
  // The text of `cp866`, written with the cursor at (row, col); answers the finished lines.
  std::string Feed(std::string_view cp866, int row, int col);
  // The unfinished line, if any, ended by LF.
  std::string Flush();

 private:
  std::string FinishLine();

  std::string line_;  // code page 866, column 1 first
  int row_ = 0;       // where the cursor stands after the last write; 0 before the first
  int col_ = 1;
};

}  // namespace postrix
