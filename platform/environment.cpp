/*
 * Snapshots the process environment as entries numbered from 1.
 */
#include "platform/environment.h"

extern char** environ;

namespace postrix {

Environment Environment::FromProcess() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return Environment(std::move(entries));
}

std::string Environment::Entry(int n) const {
  // Entry(1) is entries_[0]; 0 and negatives also give an empty string.
  if (n < 1 || n > Count()) return {};
  return entries_[n - 1];
}

}  // namespace postrix
