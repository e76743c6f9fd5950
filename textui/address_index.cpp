#include "textui/address_index.h"

namespace postrix {

std::optional<std::string_view> EntryAddress(std::string_view entry) {
  const std::size_t open = entry.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = entry.find('>', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view address = entry.substr(open + 1, close - open - 1);
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  while (!address.empty() && address.back() == ' ') address.remove_suffix(1);
  return address;
}

namespace {

char FoldedLatin(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void FoldInPlace(std::string& text) {
  for (char& c : text) c = FoldedLatin(c);
}

}  // namespace

std::string FoldLatin(std::string_view text) {
  std::string out(text);
  FoldInPlace(out);
  return out;
}

bool SameFoldedLatin(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldedLatin(a[i]) != FoldedLatin(b[i])) return false;
  }
  return true;
}

int FindAddressPlain(const std::vector<std::string>& book, std::string_view address) {
  if (address.empty()) return -1;
  for (std::size_t n = 0; n < book.size(); ++n) {
    const std::optional<std::string_view> a = EntryAddress(book[n]);
    if (a && SameFoldedLatin(*a, address)) return static_cast<int>(n);
  }
  return -1;
}

void AddressIndex::Rebuild(const std::vector<std::string>& book) {
  first_.clear();
  indexed_ = 0;
  Follow(book);
}

void AddressIndex::Follow(const std::vector<std::string>& book) {
  const bool same = storage_ == book.data() && indexed_ <= book.size() &&
                    (indexed_ == 0 || (book.front() == front_ && book[indexed_ - 1] == back_));
  if (!same) {
    first_.clear();
    indexed_ = 0;
  }
  for (; indexed_ < book.size(); ++indexed_) {
    const std::optional<std::string_view> a = EntryAddress(book[indexed_]);
    if (a && !a->empty()) first_.emplace(FoldLatin(*a), static_cast<int>(indexed_));
  }
  storage_ = book.data();
  if (!book.empty()) {
    front_ = book.front();
    back_ = book.back();
  }
}

int AddressIndex::Find(const std::vector<std::string>& book, std::string_view address) {
  if (address.empty()) return -1;
  Follow(book);
  wanted_.assign(address);
  FoldInPlace(wanted_);
  auto it = first_.find(wanted_);
  if (it == first_.end()) return -1;
  // An entry changed in place since it was indexed: index the book anew.
  const std::optional<std::string_view> a = EntryAddress(book[it->second]);
  if (!a || !SameFoldedLatin(*a, address)) {
    Rebuild(book);
    it = first_.find(wanted_);
    if (it == first_.end()) return -1;
  }
  return it->second;
}

}  // namespace postrix
