// The address book's index gives the answers of the plain rule (the first entry whose whole
// address is the one asked for, Latin letters folded), also while the book grows by learning
// and when it is replaced.
#include "textui/address_index.h"

#include <gtest/gtest.h>

namespace postrix {
namespace {

const std::vector<std::string> kBook = {
    "",                                         // the empty entry of a missing book
    "Big Olga <big.olga@example.ru> 2:5020/1",  // an address that ends with another
    "Olga <olga@example.ru> 2:5020/2",          //
    "Olga Again <OLGA@Example.RU> 2:5020/3",    // the same address again, other case
    "No close <broken@example.ru",              // no ">": no address
    "Spaced <  spaced@example.ru  >",           // blanks inside the brackets
    "Poisoned <a@x.example b@evil.example>",    // learned before addresses were checked
    "Ivan Petrov <ivan@example.ru> 2:5020/4",
    "Ivan Petrov Jr <ivan@example.ru.evil.example>",
};

TEST(AddressIndex, AnswersAsThePlainRule) {
  struct Case {
    const char* address;
    int entry;  // the plain rule's answer, written out
  };
  const Case cases[] = {
      {"olga@example.ru", 2},
      {"OLGA@EXAMPLE.RU", 2},
      {"big.olga@example.ru", 1},
      {"lga@example.ru", -1},
      {"example.ru", -1},
      {"olga@example", -1},
      {"broken@example.ru", -1},
      {"spaced@example.ru", 5},
      {"a@x.example", -1},
      {"a@x.example b@evil.example", 6},
      {"ivan@example.ru", 7},
      {"", -1},
      {"ivan@example.ru.evil.example", 8},
      {"Ivan Petrov", -1},
  };
  AddressIndex index;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(FindAddressPlain(kBook, c.address), c.entry);
    EXPECT_EQ(index.Find(kBook, c.address), c.entry);
  }
}

TEST(AddressIndex, FollowsLearningAndReplacedBooks) {
  std::vector<std::string> book = kBook;
  AddressIndex index;
  EXPECT_EQ(index.Find(book, "new@example.org"), -1);
  // Learning appends; the index takes the new entries on its next answer, many at a time.
  for (int i = 0; i < 300; ++i) {
    book.push_back("Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>");
  }
  book.push_back("New <New@Example.org>");
  for (const char* a : {"new@example.org", "s0@example.org", "s299@example.org", "olga@example.ru",
                        "s300@example.org"}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(index.Find(book, a), FindAddressPlain(book, a));
  }
  // A book loaded anew, of the same size and in the same storage, with other entries.
  std::vector<std::string> other(book.size(), "; remark");
  other.front() = "First <first@example.org>";
  other.back() = "Olga Elsewhere <olga@example.ru>";
  book.assign(other.begin(), other.end());
  for (const char* a : {"new@example.org", "olga@example.ru", "first@example.org"}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(index.Find(book, a), FindAddressPlain(book, a));
  }
  // An entry changed in place: an answer is checked against its entry before it is given.
  std::vector<std::string> small = {"A <a@x.org>", "B <b@x.org>", "C <c@x.org>"};
  EXPECT_EQ(index.Find(small, "b@x.org"), 1);
  small[1] = "B <z@x.org>";
  EXPECT_EQ(index.Find(small, "b@x.org"), -1);
  EXPECT_EQ(index.Find(small, "z@x.org"), 1);
  book.clear();
  EXPECT_EQ(index.Find(book, "olga@example.ru"), -1);
}

}  // namespace
}  // namespace postrix
