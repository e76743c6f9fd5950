// Which outgoing netmail is e-mail, and to whom. A point's netmail folder holds netmail for
// FidoNet too, which its FidoNet mailer sends: only netmail for the gateway becomes e-mail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netmail/msg_header.h"
#include "textui/program.h"

namespace postrix {

// What an outgoing netmail is.
enum class OutgoingKind {
  kEmail,      // for the gateway, with an e-mail address to send it to
  kNoAddress,  // for the gateway (GateAddress or no address), but no e-mail address is known
  kFidoNet,    // for another FidoNet address: none of the gateway's business
};

// One address of an address line or kludge: "Name <a@b>" or "a@b".
struct MailAddress {
  std::string name;  // the display name without its quotes; may be empty
  std::string address;
};

// The recipients written the gateway way at the top of the text, as FidoNet editors address
// Internet mail: a first text line "To: ..." (the name compared without case) holding an
// e-mail address, then any "Cc: ..." and "Bcc: ..." lines right after it. Each line may list
// several addresses, separated by commas.
struct AddressLines {
  std::vector<MailAddress> to, cc, bcc;
  std::size_t lines = 0;  // the text lines they take, and one empty line after them
};
AddressLines ReadAddressLines(const std::vector<std::string>& body);

// The addresses of a list ("Ivan <ivan@example.ru>, olga@example.ru"): commas inside double
// quotes or angle brackets do not separate; entries without "@" are left out.
std::vector<MailAddress> ParseAddressList(std::string_view list);

// The first SOH "To:" kludge before the tearline, whole; empty when there is none.
std::string ToKludge(const std::vector<std::string>& body);

// The first address given the gateway way: of the address lines, else of the To kludge;
// empty when there is none.
std::string FirstGatewayWayAddress(const std::vector<std::string>& body);

// True for one e-mail address: a local part, "@", a domain, no blank and no angle bracket.
bool IsEmailAddress(std::string_view text);

// The address of the first address-book entry that holds the recipient's name (Latin letters
// compared without case) and an address in angle brackets; empty when there is none.
std::string LookUpAddress(const std::vector<std::string>& book, std::string_view name);

// LookUpAddress for many names in one book, as a scan looks up one per message: the entries
// are upper-cased once, at the first look-up, where LookUpAddress upper-cases the whole book
// again for every name. The book must stay as it is while this is used.
class NameLookup {
 public:
  explicit NameLookup(const std::vector<std::string>& book) : book_(book) {}
  // The same answer as LookUpAddress(book, name).
  std::string Find(std::string_view name) const;

 private:
  const std::vector<std::string>& book_;
  // The entries upper-cased, each followed by a NUL, and where each begins; made at the first
  // look-up.
  mutable std::string upper_;
  mutable std::vector<std::size_t> starts_;
  mutable bool made_ = false;
};

// The kind of an outgoing netmail. It is e-mail when its recipient is an e-mail address, an
// address-book name, or given the gateway way (address lines, a To kludge), wherever it is
// addressed; otherwise it is for the gateway, with no address, when it goes to GateAddress or
// to no address at all (net and node 0), and FidoNet netmail when it goes anywhere else.
OutgoingKind ClassifyOutgoing(const Program& p, const MsgHeader& header,
                              const std::vector<std::string>& body);
// The same with the address book (p.AddressList) looked up through `names`.
OutgoingKind ClassifyOutgoing(const Program& p, const NameLookup& names, const MsgHeader& header,
                              const std::vector<std::string>& body);

// The notice netmail for the user about a gateway netmail `name` (its listed name) to
// `recipient` that has no e-mail address: from the gateway to USERNAME, not marked for sending,
// saying why it was not sent and how to add the recipient to the address book. The MSGID
// serial comes from `serial`.
std::string NoAddressNotice(const Program& p, std::string_view name, std::string_view recipient,
                            std::string_view subject, std::uint32_t serial);

}  // namespace postrix
