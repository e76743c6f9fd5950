// The sender of any "From:" line against a book that holds lookalike entries: never a crash,
// only one bare mailbox learned, the indexed look-up giving the plain rule's answer, and the
// mailbox check of every address.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "incoming/sender.h"
#include "netmail/mailbox.h"
#include "platform/error.h"

namespace {

const std::vector<std::string> kBook = {
    "Olga Kim <olga@example.org> 2:5020/7",
    "; a remark <not@an.entry>",
    "Lists <samba-technical@lists.samba.org> 2:5020/8",
    "Poisoned <a@x.example b@evil.example>",
    "Ivan <IVAN@Example.RU>",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->InstallTools();
    made->HoldInMemory();
    // The book too: a book made and removed on the disk for every input would change the
    // folder the tools are looked up in, and drop what the file layer remembers about it.
    made->fs.KeepInMemory("work\\ADDRESS.LST");
    made->p.AddressList = kBook;
    made->p.AddressLookup.Find(made->p.AddressList, "olga@example.org");  // indexed now
    return made;
  }();
  if (size == 0) return 0;
  Program& p = f->p;
  // The first byte: a mailing list's mail or not, the book file there (learning) or not.
  const bool list = data[0] & 1;
  const bool learn = data[0] & 2;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';  // the import gives the field as one line
  }
  static const std::string bookText = [] {
    std::string text;
    for (const std::string& e : kBook) text += e + "\r\n";
    return text;
  }();
  // The book file as the last input left it: it is written or removed only when this input
  // needs it otherwise, and a book a sender was learned into is written afresh.
  enum class BookFile { kNone, kWhole, kChanged };
  static BookFile book = BookFile::kNone;
  if (learn && book != BookFile::kWhole) {
    p.fs.WriteAll("work\\ADDRESS.LST", bookText);
    book = BookFile::kWhole;
  } else if (!learn && book != BookFile::kNone) {
    p.fs.Delete("work\\ADDRESS.LST");
    book = BookFile::kNone;
  }
  try {
    ResolveSender(p, "From: " + text, list);
  } catch (const Failure&) {
  }
  // Learning appends to the file (only to a book file that is there).
  if (p.AddressList.size() > kBook.size() && book == BookFile::kWhole) book = BookFile::kChanged;
  if (p.AddressList.size() > kBook.size() + 1) fuzz::Broken("more than one entry learned");
  if (p.AddressList.size() == kBook.size() + 1) {
    const std::string& learned = p.AddressList.back();
    const std::optional<std::string_view> address = EntryAddress(learned);
    if (!address || !IsBareMailbox(*address)) fuzz::Broken("learned something not one mailbox");
    if (learned.find_first_of("\r\n") != std::string::npos) fuzz::Broken("a line end learned");
    if (FindAddressPlain(kBook, *address) >= 0) fuzz::Broken("a known sender learned again");
    if (list) fuzz::Broken("a list's address learned");
  }
  // The index answers as the rule does, for the text as it stands and for every piece of it
  // between blanks and brackets.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = start;  // the next blank, bracket or comma (a loop: no search call per byte)
    while (end < text.size() && text[end] != ' ' && text[end] != '<' && text[end] != '>' &&
           text[end] != ',') {
      ++end;
    }
    const std::string_view piece = std::string_view(text).substr(start, end - start);
    if (p.AddressLookup.Find(p.AddressList, piece) != FindAddressPlain(p.AddressList, piece)) {
      fuzz::Broken("the index and the plain rule differ");
    }
    start = end + 1;
  }
  // A sender learned goes from the book in memory, which is indexed again now: an input that
  // ends holding the memory it took makes libFuzzer run it again and look for a leak.
  if (p.AddressList.size() != kBook.size()) {
    p.AddressList = kBook;
    p.AddressLookup = AddressIndex();
    p.AddressLookup.Find(p.AddressList, "olga@example.org");
  }
  return 0;
}
