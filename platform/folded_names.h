// The names of a host folder counted by the hash of their letters folded: what spares the
// lookups of names that are in a folder in no spelling at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace postrix {

// A count of names by the 32-bit hash of their ASCII letters folded, in an open table of
// about 6 bytes a name. A name whose hash is not counted is in the folder in no spelling;
// one whose hash is counted may be (another name can share its hash). Counting a name that
// is there twice, or one that is not there, only costs a lookup later; a count is taken away
// only for a name counted, so a name that is there is never taken for missing. Past kMaxNames
// names the count stops and nothing is known.
class FoldedNames {
 public:
  static constexpr std::size_t kMaxNames = 8192;

  void Add(std::string_view name);
  // Takes one count of the name's hash away, when there is one.
  void Remove(std::string_view name);
  // Nothing is known from now on.
  void Forget();
  // False when no name that folds to the same letters as `name` is counted, and the count is
  // known.
  bool MayHave(std::string_view name) const;
  // True when the count is known and no name is counted.
  bool KnownEmpty() const { return known_ && used_ == 0; }
  bool Known() const { return known_; }

 private:
  static std::uint32_t Hash(std::string_view name);
  void Grow();
  // 0: empty; 1: a count taken away; any other value: a name's hash (Hash never gives 0 or 1).
  std::vector<std::uint32_t> slots_;
  std::size_t used_ = 0;     // counted names
  std::size_t removed_ = 0;  // slots of counts taken away
  bool known_ = true;
};

}  // namespace postrix
