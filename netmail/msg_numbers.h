// Files named by numbers ("57.msg", "00000012.txt"): the listing sorted by number and the
// numbering of a batch of new files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// The value of the decimal number at the start of a name ("00000012.TXT" is 12, "57.MSG" 57);
// a name that does not start with a digit counts as 0. Values beyond the range saturate.
long long FileNumber(std::string_view name);

// Lists the files matching `pattern` (a folder and a wildcard name) into `list`, names without
// folder as the listing gives them, sorted ascending by FileNumber (equal values in any
// order), and answers how many. With no match the answer is 0 and `list` is left unchanged.
int ListFilesByNumber(Program& p, std::string_view pattern, std::vector<std::string>& list);

// The numbering of a batch of new files in one folder: the base is the number of the highest
// listed name (0 when there is none), taken once when the batch starts; the k-th new file of
// the batch gets base + k. Create it before writing the first file of the batch.
class NextNumberAfter {
 public:
  NextNumberAfter(Program& p, std::string_view pattern);
  long long base() const { return base_; }
  // The number of the k-th new file (k from 1).
  long long operator()(int k) const { return base_ + k; }

 private:
  long long base_ = 0;
};

}  // namespace postrix
