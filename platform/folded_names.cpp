// The names of a host folder counted by their folded hash.
#include "platform/folded_names.h"

#include "platform/host_names.h"

namespace postrix {

std::uint32_t FoldedNames::Hash(std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : name) {
    h ^= static_cast<unsigned char>(hostfs::FoldAscii(c));
    h *= 16777619u;
  }
  return h < 2 ? h + 2 : h;
}

// Linear probing in a table of a power of two slots, at most half of them in use (names and
// slots of counts taken away); the table is made anew, at twice the size when the names alone
// fill half of it.
void FoldedNames::Grow() {
  std::size_t size = slots_.empty() ? 64 : slots_.size();
  if ((used_ + 1) * 2 > size) size *= 2;
  std::vector<std::uint32_t> old(size, 0);
  old.swap(slots_);
  removed_ = 0;
  for (const std::uint32_t h : old) {
    if (h < 2) continue;
    std::size_t at = h & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = h;
  }
}

void FoldedNames::Add(std::string_view name) {
  if (!known_) return;
  if (used_ >= kMaxNames) {
    Forget();
    return;
  }
  if ((used_ + removed_ + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t h = Hash(name);
  std::size_t at = h & (slots_.size() - 1);
  while (slots_[at] > 1) at = (at + 1) & (slots_.size() - 1);
  if (slots_[at] == 1) --removed_;
  slots_[at] = h;
  ++used_;
}

void FoldedNames::Remove(std::string_view name) {
  if (!known_ || slots_.empty()) return;
  const std::uint32_t h = Hash(name);
  for (std::size_t at = h & (slots_.size() - 1); slots_[at] != 0;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == h) {
      slots_[at] = 1;
      --used_;
      ++removed_;
      return;
    }
  }
}

void FoldedNames::Forget() {
  known_ = false;
  std::vector<std::uint32_t>().swap(slots_);
  used_ = removed_ = 0;
}

bool FoldedNames::MayHave(std::string_view name) const {
  if (!known_) return true;
  if (slots_.empty()) return false;
  const std::uint32_t h = Hash(name);
  for (std::size_t at = h & (slots_.size() - 1); slots_[at] != 0;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == h) return true;
  }
  return false;
}

}  // namespace postrix
