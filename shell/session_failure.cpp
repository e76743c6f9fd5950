#include "shell/session_failure.h"

#include <vector>

#include "platform/error.h"

namespace postrix {

namespace {

// A line of outside text made safe for the screen and the log: printable ASCII only (a tab or
// CR is a blank), blanks run together, cut to kMaxReason.
std::string Printable(std::string_view line) {
  std::string out;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    char shown = u >= 0x20 && u < 0x7F ? c : (c == '\t' || c == '\r' ? ' ' : '?');
    if (shown == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += shown;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > kMaxReason) out.resize(kMaxReason);
  return out;
}

bool BeginsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

}  // namespace

SessionFailure ParseSessionFailure(std::string_view error_tmp) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < error_tmp.size();) {
    std::size_t end = error_tmp.find('\n', at);
    if (end == std::string_view::npos) end = error_tmp.size();
    std::string line = Printable(error_tmp.substr(at, end - at));
    if (!line.empty()) lines.push_back(std::move(line));
    at = end + 1;
  }
  for (auto [mark, kind] : {std::pair{kLoginRefusedMark, SessionFailure::Kind::kLoginRefused},
                            std::pair{kNotSetUpMark, SessionFailure::Kind::kNotSetUp}}) {
    for (const std::string& line : lines) {
      if (BeginsWith(line, mark)) return {kind, line};
    }
  }
  if (lines.empty()) return {SessionFailure::Kind::kRetry, "the e-mail client gave no reason"};
  return {SessionFailure::Kind::kRetry, lines.front()};
}

SessionFailure ReadSessionFailure(Program& p) {
  std::string text;
  try {
    text = p.fs.ReadAll(p.settings.DOSMAIL + "error.tmp");
  } catch (const Failure&) {
    // Unreadable: a failure all the same, without its reason.
  }
  // The reasons are at the start; a huge file (not ours) is not read whole into the log.
  if (text.size() > 64 * 1024) text.resize(64 * 1024);
  return ParseSessionFailure(text);
}

}  // namespace postrix
