#include "netmail/msg_numbers.h"

#include <algorithm>
#include <limits>

namespace postrix {

long long FileNumber(std::string_view name) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  long long value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

int ListFilesByNumber(Program& p, std::string_view pattern, std::vector<std::string>& list) {
  std::vector<std::string> names = p.fs.List(pattern);
  if (names.empty()) return 0;
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return FileNumber(a) < FileNumber(b);
  });
  list = std::move(names);
  return static_cast<int>(list.size());
}

// The highest number is found in one pass over the folder, keeping no names: a folder of many
// thousand messages costs no memory.
NextNumberAfter::NextNumberAfter(Program& p, std::string_view pattern) {
  p.fs.VisitList(pattern,
                 [this](std::string_view name) { base_ = std::max(base_, FileNumber(name)); });
}

}  // namespace postrix
