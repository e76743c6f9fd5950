// The sender of a "From:" line: the position rules, the address book and learning. The
// conversion tools are not installed here, so HeaderWord gives ASCII names back unchanged;
// decoding itself is judged where the tools run (fixture_import_test.cpp).
#include "incoming/sender.h"

#include <gtest/gtest.h>

#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

constexpr const char* kGate = "2:5020/4441";

struct SenderCase {
  const char* what;               // where the form comes from
  std::vector<std::string> book;  // ADDRESS.LST lines; empty: no address book file
  const char* from;
  const char* name;
  const char* address;
  const char* learned;  // the line appended to the book, or "" for none
  bool list = false;    // the mail has a List-Id
};

TEST(ResolveSender, PositionsBookAndLearning) {
  const SenderCase cases[] = {
      {"quoted name, no book file: nothing learned",
       {},
       "From: \"Ivan Petrov\" <ivan@example.ru>",
       "Ivan Petrov",
       kGate,
       ""},
      {"quoted name, new sender learned",
       {"Olga <olga@example.ru>"},
       "From: \"Ivan Petrov\" <ivan@example.ru>",
       "Ivan Petrov",
       kGate,
       "Ivan Petrov <ivan@example.ru>"},
      {"bare name (most mail programs)",
       {"; remarks only"},
       "From: Ivan Petrov <ivan@example.ru>",
       "Ivan Petrov",
       kGate,
       "Ivan Petrov <ivan@example.ru>"},
      {"angle brackets only",
       {"; book"},
       "From: <ivan@example.ru>",
       "ivan@example.ru",
       kGate,
       "ivan@example.ru <ivan@example.ru>"},
      {"address and full name in parentheses",
       {"; book"},
       "From: sergey@example.net (Sergey Ivanov)",
       "Sergey Ivanov",
       kGate,
       "Sergey Ivanov <sergey@example.net>"},
      {"two addresses without brackets: the first",
       {"; book"},
       "From: a@example.ru, b@example.ru",
       "a@example.ru",
       kGate,
       "a@example.ru <a@example.ru>"},
      {"quoted name with a comma (Python)",
       {"; book"},
       "From: \"Brown, Peter\" <peter.brown@example.com>",
       "Brown, Peter",
       kGate,
       "Brown, Peter <peter.brown@example.com>"},
      {"escaped quotes in the quoted name (mutt)",
       {"; book"},
       "From: \"Dmitry \\\"Dima\\\" Volkov\" <dima@example.org>",
       "Dmitry \"Dima\" Volkov",
       kGate,
       "Dmitry \"Dima\" Volkov <dima@example.org>"},
      {"angle brackets inside the quoted name stay name",
       {"; book"},
       "From: \"Sales <sales@shop>\" <olga@example.ru>",
       "Sales <sales@shop>",
       kGate,
       "Sales (sales@shop) <olga@example.ru>"},
      {"book entry with a point address",
       {"Olga Kim <olga@example.ru> 2:5020/12.3"},
       "From: \"O. K.\" <olga@example.ru>",
       "Olga Kim",
       "2:5020/12.3",
       ""},
      {"book entry with a two-digit zone keeps one digit",
       {"Olga Kim <olga@example.ru> 21:5020/12"},
       "From: <olga@example.ru>",
       "Olga Kim",
       "1:5020/12",
       ""},
      {"book entry without a FidoNet address",
       {"Olga Kim <olga@example.ru>"},
       "From: Someone <olga@example.ru>",
       "Olga Kim",
       kGate,
       ""},
      {"book lookup folds case",
       {"Olga Kim <OLGA@Example.RU> 2:5020/12"},
       "From: <olga@example.ru>",
       "Olga Kim",
       "2:5020/12",
       ""},
      {"the whole address matches, not an entry whose address ends with it",
       {"Big Olga <big.olga@example.ru> 2:5020/1", "Olga <olga@example.ru> 2:5020/2"},
       "From: <olga@example.ru>",
       "Olga",
       "2:5020/2",
       ""},
      {"a tail of a known address is another person, learned as such",
       {"Olga Kim <olga@example.org> 2:5020/7"},
       "From: <a@example.org>",
       "a@example.org",
       kGate,
       "a@example.org <a@example.org>"},
      {"a known address inside a longer one is another person",
       {"Olga Kim <olga@example.org> 2:5020/7"},
       "From: Olga Impostor <olga@example.org.evil.example>",
       "Olga Impostor",
       kGate,
       "Olga Impostor <olga@example.org.evil.example>"},
      {"the first of two entries with the same address wins",
       {"Olga <Olga@example.ru> 2:5020/1", "Olga Kim <olga@example.ru> 2:5020/2"},
       "From: <OLGA@EXAMPLE.RU>",
       "Olga",
       "2:5020/1",
       ""},
      {"address and full name in parentheses, already in the book: not learned again",
       {"Sergey Ivanov <sergey@example.net>"},
       "From: sergey@example.net (Sergey Ivanov)",
       "Sergey Ivanov",
       kGate,
       ""},
      {"the parenthesised form finds the entry's FidoNet address",
       {"Sergey I. <Sergey@Example.net> 2:5020/9"},
       "From: sergey@example.net (Sergey Ivanov)",
       "Sergey I.",
       "2:5020/9",
       ""},
      {"a list rewriting the sender (Mailman \"via\"): its own name, nothing learned",
       {"Mikhail Novosyolov <samba-technical@lists.samba.org>"},
       "From: \"Jeremy Allison via samba-technical\" <samba-technical@lists.samba.org>",
       "Jeremy Allison via samba-technical",
       kGate,
       ""},
      {"a \"via\" name from a list not in the book: not learned",
       {"; book"},
       "From: \"Mikhail Novosyolov via samba-technical\" <samba-technical@lists.samba.org>",
       "Mikhail Novosyolov via samba-technical",
       kGate,
       ""},
      {"Google Groups' \"via\" form",
       {"; book"},
       "From: 'Bob Stone' via Fido Talk <fido-talk@googlegroups.com>",
       "'Bob Stone' via Fido Talk",
       kGate,
       ""},
      {"\"VIA\" in capitals, after two blanks",
       {"; book"},
       "From: Bob Stone  VIA Fido Talk <fido-talk@googlegroups.com>",
       "Bob Stone  VIA Fido Talk",
       kGate,
       ""},
      {"a List-Id mail: the name it carries, the user's entry gives the FidoNet address",
       {"Samba list <samba-technical@lists.samba.org> 2:5020/8"},
       "From: Andrew Bartlett <samba-technical@lists.samba.org>",
       "Andrew Bartlett",
       "2:5020/8",
       "",
       true},
      {"a List-Id mail from a new address: shown, not learned",
       {"; book"},
       "From: Andrew Bartlett <abartlet@samba.org>",
       "Andrew Bartlett",
       kGate,
       "",
       true},
      {"a List-Id mail without a display name keeps the book's name",
       {"Samba list <samba-technical@lists.samba.org> 2:5020/8"},
       "From: samba-technical@lists.samba.org",
       "Samba list",
       "2:5020/8",
       "",
       true},
      {"two addresses in the brackets: not looked up, not learned",
       {"Alice Smith <alice@example.org> 2:5020/3"},
       "From: Alice Smith <alice@example.org carol@evil.example>",
       "Alice Smith",
       kGate,
       ""},
      {"a comma list in the brackets: not learned",
       {"; book"},
       "From: <dave@example.org,carol@evil.example>",
       "dave@example.org,carol@evil.example",
       kGate,
       ""},
      {"envelope options after the address: not learned",
       {"; book"},
       "From: Eve <a@x.example> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y.example>",
       "Eve",
       kGate,
       "Eve <a@x.example>"},
      {"an address that starts with a dash (an option to the client): not learned",
       {"; book"},
       "From: Mallory <-oQ/tmp@evil.example>",
       "Mallory",
       kGate,
       ""},
      {"the gateway itself, not learned",
       {"; book"},
       "From: Gate Email-Fido <gate@example.ru>",
       "Gate Email-Fido",
       kGate,
       ""},
      {"the gateway name wins over a book entry",
       {"Olga <olga@example.ru> 2:5020/2"},
       "From: \"Gate Email-Fido\" <olga@example.ru>",
       "Gate Email-Fido",
       "2:5020/2",
       ""},
  };
  for (const SenderCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.from);
    TestProgram t;
    t.dir.MakeDir("work");
    std::string file;
    if (!c.book.empty()) {
      t.p.AddressList.clear();
      for (const std::string& line : c.book) {
        file += line + "\r\n";
        if (!line.starts_with(";")) t.p.AddressList.push_back(line);
      }
      if (t.p.AddressList.empty()) t.p.AddressList.push_back("");
      t.dir.Write("work/ADDRESS.LST", file);
    }
    const std::vector<std::string> before = t.p.AddressList;

    const Sender s = ResolveSender(t.p, c.from, c.list);

    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.address, c.address);
    std::vector<std::string> expectedList = before;
    std::string expectedFile = file;
    if (*c.learned) {
      expectedList.push_back(c.learned);
      expectedFile += std::string(c.learned) + "\r\n";
    }
    EXPECT_EQ(t.p.AddressList, expectedList);
    if (!c.book.empty()) {
      EXPECT_EQ(t.dir.Read("work/ADDRESS.LST"), expectedFile);
    }
  }
}

// A learned sender is found in the book by the next mail, and keeps the gateway's address
// until the user gives it one.
TEST(ResolveSender, LearnedSenderIsFoundNextTime) {
  TestProgram t;
  t.dir.Write("work/ADDRESS.LST", "; address book\r\n");
  t.p.AddressList = {""};
  ResolveSender(t.p, "From: Ivan Petrov <ivan@example.ru>");
  const Sender again = ResolveSender(t.p, "From: \"I. P.\" <IVAN@example.ru>");
  EXPECT_EQ(again.name, "Ivan Petrov");
  EXPECT_EQ(again.address, kGate);
  EXPECT_EQ(t.dir.Read("work/ADDRESS.LST"), "; address book\r\nIvan Petrov <ivan@example.ru>\r\n");
}

// Learning writes exactly one book line, whatever the mail holds: a book file without a final
// line end gets its own line for the new entry, and a line feed inside the name (a header may
// carry one) cannot start a second, forged entry. The same for a book held in memory, which
// stays there.
TEST(ResolveSender, LearningAppendsExactlyOneLine) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held in memory" : "on the disk");
    TestProgram t;
    t.dir.MakeDir("work");
    if (held) t.p.fs.KeepInMemory("work\\ADDRESS.LST");
    t.p.fs.WriteAll("work\\ADDRESS.LST", "Olga <olga@example.ru>");
    t.p.AddressList = {"Olga <olga@example.ru>"};
    const Sender s = ResolveSender(t.p, "From: \"Evil\nForged <ivan@example.ru> 2:1/1\" <x@y.ru>");
    EXPECT_EQ(s.address, kGate);
    const std::string book = t.p.fs.ReadAll("work\\ADDRESS.LST");
    EXPECT_EQ(book, "Olga <olga@example.ru>\r\nEvil Forged (ivan@example.ru) 2:1/1 <x@y.ru>\r\n");
    EXPECT_EQ(t.dir.Exists("work/ADDRESS.LST"), !held);
    const Sender victim = ResolveSender(t.p, "From: <ivan@example.ru>");
    EXPECT_EQ(victim.address, kGate) << "a forged entry gave the victim a FidoNet address";
  }
}

}  // namespace
}  // namespace postrix
