// The FidoNet name and address of an e-mail's sender.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

struct Sender {
  std::string name;     // code page 866
  std::string address;  // FidoNet address ("2:5020/4441")
};

// The sender of the "From: " line `fromLine`, from the address book or learnt into it
// (AddressList and WorkFolder + "ADDRESS.LST"). The book is looked up by the whole address
// (Latin letters folded), and only an address that is one bare mailbox is looked up or
// learned. `listMail`: the mail came through a mailing list (it has a List-Id); such mail, and
// mail whose display name says "... via ...", shows the name it carries, takes from the book
// only the FidoNet address, and is not learned.
Sender ResolveSender(Program& p, std::string_view fromLine, bool listMail = false);

}  // namespace postrix
