// The log channel of a mail exchange: LOGFILE opened for appending for the length of one step.
#pragma once

#include <optional>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Appends plain lines (CR LF) to LOGFILE. A log that cannot be opened or written does not stop
// the exchange: the rest of its text is dropped, as with "NUL", after one line on the screen
// ("Warning: can't write " and the log's name) says so.
class ExchangeLog {
 public:
  explicit ExchangeLog(Program& p);
  // Text without a line end.
  void Write(std::string_view text);
  // Text and CR LF.
  void WriteLine(std::string_view text);
  void Close();

 private:
  void Broken();

  Program& p_;
  std::optional<TextWriter> out_;
};

}  // namespace postrix
