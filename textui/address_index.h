// The address book looked up by e-mail address: an index from each entry's address to the
// first entry that holds it, so that a backlog of mails from many senders does not scan the
// whole book once per mail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace postrix {

// The address of an address-book entry: the text between its first "<" and the next ">",
// blanks around it removed; nothing when the entry has no such pair.
std::optional<std::string_view> EntryAddress(std::string_view entry);
// `text` with the Latin letters A to Z made lower case, as addresses are compared.
std::string FoldLatin(std::string_view text);
// True when `a` and `b` are the same text with the Latin letters folded (FoldLatin(a) ==
// FoldLatin(b)), compared in place.
bool SameFoldedLatin(std::string_view a, std::string_view b);

// The rule itself, entry by entry: the number (0-based) of the first entry whose address is
// `address` as a whole (Latin letters folded), or -1. An empty address matches nothing.
int FindAddressPlain(const std::vector<std::string>& book, std::string_view address);

// The same answers as FindAddressPlain from a hash index. The index follows the book it is
// asked about by itself: entries appended since the last question are added to it, and a book
// that was replaced or changed is indexed anew (its size, its storage, and its first and last
// entries are compared), so a caller never has to tell it.
class AddressIndex {
 public:
  int Find(const std::vector<std::string>& book, std::string_view address);

 private:
  void Follow(const std::vector<std::string>& book);
  void Rebuild(const std::vector<std::string>& book);
  std::unordered_map<std::string, int> first_;  // folded address -> first entry
  const std::string* storage_ = nullptr;
  std::size_t indexed_ = 0;
  std::string front_, back_;  // entries 0 and indexed_ - 1 when they were indexed
  std::string wanted_;        // the folded address asked about (its buffer kept for the next)
};

}  // namespace postrix
