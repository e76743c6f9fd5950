#include "setup/golded_netmail.h"

#include <vector>

namespace postrix {

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The words of a line: blanks and tabs separate them, a word in double quotes keeps its
// blanks (without the quotes); a ";" outside quotes at the start of a word ends the line.
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] == ';') break;
    std::string w;
    if (line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) end = line.size();
      w = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    words.push_back(w);
  }
  return words;
}

struct Finder {
  const std::function<std::optional<std::string>(const std::string&)>& read_include;
  std::string& problem;
  const std::string& fidoconfig;
  int depth = 0;

  std::optional<GoldedNetmail> Search(std::string_view text, const std::string& file_name) {
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
      std::size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      pos = end;
      if (pos < text.size() && text[pos] == '\r') ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;
      ++number;
      const std::vector<std::string> w = Words(line);
      if (w.empty()) continue;
      const std::string where = file_name + " line " + std::to_string(number);
      if (SameNoCase(w[0], "NETMAIL") && w.size() >= 2) return GoldedNetmail{w[1], where};
      if (SameNoCase(w[0], "AREADEF") && w.size() >= 7 && SameNoCase(w[4], "Net")) {
        const std::string& base = w[5];
        if (SameNoCase(base, "Opus") || SameNoCase(base, "Fido") || SameNoCase(base, "FTS1")) {
          return GoldedNetmail{w[6], where};
        }
        if (problem.empty()) {
          problem = "the netmail area of " + where + " is a " + base +
                    " message base; POSTRIX needs a folder of *.msg files (base Opus)";
        }
        continue;
      }
      // The areas of a husky fidoconfig, as GoldED+ reads them.
      if (SameNoCase(w[0], "NetmailArea") && w.size() >= 3) {
        std::string base = "Msg";  // fidoconfig's kind when no -b is given
        for (std::size_t k = 3; k + 1 < w.size(); ++k) {
          if (SameNoCase(w[k], "-b")) base = w[k + 1];
        }
        if (SameNoCase(base, "Msg")) return GoldedNetmail{w[2], where};
        if (problem.empty()) {
          problem = "the netmail area of " + where + " is a " + base +
                    " message base; POSTRIX needs a folder of *.msg files (-b Msg)";
        }
        continue;
      }
      std::string include;
      if (SameNoCase(w[0], "INCLUDE") && w.size() >= 2) {
        include = w[1];
      } else if (SameNoCase(w[0], "AREAFILE") && w.size() >= 2 && SameNoCase(w[1], "Fidoconfig")) {
        include = w.size() >= 3 ? w[2] : fidoconfig;
      }
      if (!include.empty() && depth < 8) {
        if (std::optional<std::string> included = read_include(include)) {
          ++depth;
          std::optional<GoldedNetmail> found = Search(*included, include);
          --depth;
          if (found) return found;
        }
      }
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<GoldedNetmail> FindGoldedNetmail(
    std::string_view text, const std::string& file_name,
    const std::function<std::optional<std::string>(const std::string&)>& read_include,
    std::string& problem, const std::string& fidoconfig) {
  Finder finder{read_include, problem, fidoconfig};
  std::optional<GoldedNetmail> found = finder.Search(text, file_name);
  if (found) problem.clear();
  return found;
}

}  // namespace postrix
