#include "shell/quiet_output.h"

#include "shell/startup.h"

namespace postrix {

bool QuietRun(const Program& p) {
  const std::string& line = p.CommandLine;
  return !p.console.Interactive() && IsUnattended(line) &&
         line.find("VERBOSE") == std::string::npos && line.find("-V") == std::string::npos;
}

namespace {

bool BeginsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool Reports(std::string_view line) {
  if (line.find("Failed") != std::string_view::npos) return true;
  for (std::string_view head :
       {"NetMail DOS failed: ", "No further attempt: ", "Delivery warning", "Delivered ",
        "Refused for good: ", "Warning: ", "Sent to ", "Received from ", "Can't ", "Set aside "}) {
    if (BeginsWith(line, head)) return true;
  }
  return false;
}

}  // namespace

bool QuietLines::operator()(std::string_view line) {
  if (reporting_ && BeginsWith(line, "  ")) return printing_;
  reporting_ = Reports(line);
  printing_ = reporting_ && line != last_;
  if (printing_) last_ = line;
  return printing_;
}

}  // namespace postrix
