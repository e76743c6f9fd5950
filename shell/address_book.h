// The address book: edited in the editor, tidied, and turned into GoldED's name list.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Main-menu item 6. Edits WorkFolder + "address.lst", then (saved or not) rewrites it without
// blank lines and leading blanks, writes GEDPATH + "golded.lst" from its entries and runs
// GoldED's compile program in the GoldED folder. Without the compile program nothing is
// opened or changed. Returns to the menu in every case.
void ExportAddressBook(Program& p);

// The two files made from the address book's text: the tidied book and GoldED's name list
// (38-column name, two blanks, the FidoNet address or `gate_address`), both with CR LF.
struct AddressBookFiles {
  std::string address_lst;
  std::string golded_lst;
};
AddressBookFiles TidyAddressBook(std::string_view address_lst, std::string_view gate_address);

}  // namespace postrix
