// The netmail tool's readers on any stored message: the message read whole, shown and listed
// in every terminal character set with and without its kludges, its addresses parsed, and the
// input bytes taken as typed text for a new message. Never a crash; the list line of a message
// never takes more than one line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "platform/error.h"
#include "reader/message_text.h"
#include "reader/message_view.h"
#include "reader/netmail_area.h"
#include "reader/terminal_charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->dir.MakeDir("netmail");
    made->fs.KeepInMemory("netmail\\1.msg");  // an input costs no file on the disk
    return made;
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  f->fs.WriteAll("netmail\\1.msg", bytes);
  try {
    // The message read is the one of the list given to ListJson (no copy of it per input).
    std::vector<AreaMessage> list;
    list.push_back(ReadAreaMessage(f->p, "netmail\\1.msg"));
    const AreaMessage& m = list.front();
    // The view is made once with and once without the kludges; the terminal's set is only its
    // last step (ShowText converts the finished UTF-8 text), taken here for each other set.
    const std::string shown = ShowText(m, "Vasily Pupkin", true, TerminalCharset::kUtf8);
    ShowText(m, "Vasily Pupkin", false, TerminalCharset::kUtf8);
    for (TerminalCharset charset :
         {TerminalCharset::kKoi8r, TerminalCharset::kCp1251, TerminalCharset::kCp866}) {
      Utf8ToTerminal(shown, charset);
    }
    for (TerminalCharset charset : {TerminalCharset::kUtf8, TerminalCharset::kKoi8r,
                                    TerminalCharset::kCp1251, TerminalCharset::kCp866}) {
      const std::string line = ListLine(m, "Vasily Pupkin", 4, 80, charset);
      if (line.find_first_of("\r\n") != std::string::npos) fuzz::Broken("a list line breaks");
    }
    ListJson(list, "Vasily Pupkin");
    OriginAddress(m);
    DestinationAddress(m);
    StoredTextToUtf8(bytes, MessageCharset(m.body));
  } catch (const Failure&) {
  }
  ParseFidoAddress(bytes);
  Utf8ToCp866Listing(bytes);
  return 0;
}
