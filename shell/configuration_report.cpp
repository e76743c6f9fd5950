#include "shell/configuration_report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {

namespace {

constexpr int kRed = 0x4F;
constexpr int kGrey = 0x70;
constexpr int kTop = 2;
constexpr int kLeft = 5;
constexpr int kRight = 76;  // the shadow takes columns 77 and 78
constexpr int kTextCol = kLeft + 5;
constexpr int kTextWidth = kRight - kLeft - 9;
constexpr std::size_t kMostLines = 16;  // the box and its shadow end above the key bar

// The text cut into lines of at most `width` characters, at blanks where there are some and
// not inside a quoted part that fits on a line of its own; a continued line is indented by two
// blanks.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string rest = text;
  std::string indent;
  while (indent.size() + rest.size() > width) {
    const std::size_t room = width - indent.size();
    std::size_t cut = rest.rfind(' ', room);
    // A quoted command or line stays whole on the next line when it fits there.
    const std::size_t quotes =
        std::count(rest.begin(), rest.begin() + (cut == std::string::npos ? 0 : cut), '"');
    if (quotes % 2 == 1) {
      const std::size_t open = rest.rfind('"', cut);
      if (open > 1 && rest.size() - open <= width - 2) cut = open - 1;
    }
    if (cut == std::string::npos || cut == 0) cut = room;
    lines.push_back(indent + rest.substr(0, cut));
    rest.erase(0, cut);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    indent = "  ";
  }
  lines.push_back(indent + rest);
  return lines;
}

}  // namespace

void ShowConfigurationProblems(Program& p, bool readable) {
  std::vector<std::string> lines{readable ? "POSTRIX could not take these lines:"
                                          : "POSTRIX cannot start:"};
  const std::string closing = readable ? "Correct them with \"POSTRIX.CFG - Configuring POSTRIX\"."
                                       : "Set up the program folder, then start POSTRIX again.";
  std::size_t shown = 0;
  for (const std::string& problem : p.ConfigurationProblems) {
    std::vector<std::string> wrapped = Wrap(problem, kTextWidth);
    if (lines.size() + wrapped.size() + 3 > kMostLines) break;  // room for the end lines
    lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    ++shown;
  }
  if (shown < p.ConfigurationProblems.size()) {
    lines.push_back(std::to_string(p.ConfigurationProblems.size() - shown) +
                    " lines more are not shown here.");
  }
  lines.push_back("");
  lines.push_back(closing);

  Console& con = p.console;
  con.DiscardKeys();
  const int n = static_cast<int>(lines.size());
  const int bottom = kTop + n + 5;
  std::string saved;
  SaveRegion(con, kTop, kLeft, bottom + 1, kRight + 2, saved);
  DrawBox(con, kTop, kLeft, bottom, kRight, kRed, 10);
  DrawBox(con, kTop + 1, kLeft + 3, bottom - 1, kRight - 3, kRed, 2);
  PutText(con, kTop + 1, (kLeft + kRight) / 2 - 3, " Error ", kRed);
  for (int i = 0; i < n; ++i) PutText(con, kTop + 2 + i, kTextCol, lines[i], kRed);
  PutText(con, bottom - 2, (kLeft + kRight) / 2 - 2, " Ok ", kGrey);
  WaitForCloseKey(p);
  RestoreRegion(con, 0, 0, saved);
}

}  // namespace postrix
