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
// (AddressList and WorkFolder + "ADDRESS.LST").
Sender ResolveSender(Program& p, std::string_view fromLine);

}  // namespace postrix
