// New netmail for the gateway: the recipient check, the message a write or a reply makes, and
// the files attached the way a netmail editor attaches them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "netmail/msg_header.h"
#include "reader/netmail_area.h"
#include "textui/program.h"

namespace postrix {

// The longest name and subject a header field holds with its terminating NUL.
inline constexpr std::size_t kMsgNameMax = 35;
inline constexpr std::size_t kMsgSubjectMax = 71;

// What a recipient text is to the export: an address-book name (the export finds the e-mail
// address there), an e-mail address (the export sends to it as it is), or neither.
enum class RecipientKind { kBookName, kEmailAddress, kUnknown };
RecipientKind CheckRecipient(const Program& p, std::string_view to);

// Why netmail to `name` at the FidoNet address `address` cannot go there, or empty when it
// can: the address must be one (zone:net/node, a point after "."), the name no e-mail address
// and no name of the address book (the gateway sends netmail to either as e-mail, wherever
// it is addressed).
std::string FidoRecipientProblem(const Program& p, std::string_view name, std::string_view address);

// "name@domain" as the export sends to it (IsBareMailbox: a mailbox "user@localhost" is one),
// without a quoted local part.
bool IsPlainEmailAddress(std::string_view text);

// The e-mail address of the address-book entry whose name (the text before its "<", blanks
// removed) is `name`, Latin letters compared without case; empty when there is none.
std::string BookAddressOf(const Program& p, std::string_view name);

// A message to write. Texts are code page 866.
struct Draft {
  std::string to;
  std::string toAddress;  // a FidoNet address ("2:5020/4441.12") for netmail to a FidoNet
                          // node, which the point's FidoNet mailer sends; empty: the gateway
  std::string subject;
  std::vector<std::string> text;         // the lines of the text
  std::vector<std::string> attachments;  // DOS paths, as the subject will hold them
  std::string replyId;                   // the MSGID of the message answered, or empty
  long long replyTo = 0;                 // its number, or 0
};

// The stored form of a draft from the user (USERNAME, ADDRESS) to the gateway (GateAddress),
// or to its FidoNet address when it has one: Local and Private (and FileAttached with the
// paths as the subject), the date of the clock, the kludges INTL, FMPT/TOPT, a MSGID of its
// own, REPLY for an answer, CHRS, a To kludge for an e-mail recipient, then the text, a
// tearline and an origin line. The MSGID serial is new at every call.
struct NewMessage {
  MsgHeader header;
  std::vector<std::string> body;
};
NewMessage BuildMessage(Program& p, const Draft& draft);

// The stored date text of the clock's time: "05 Aug 02  12:34:56" and a NUL.
std::string StoredDate(const Program& p);

// An answer to `original`: to its sender (the e-mail address when one is known: a Reply-To or
// From kludge, or the sender's address-book entry; otherwise, for netmail from a FidoNet
// address other than the gateway's, the sender's name at that address), the subject with "Re: "
// once, the MSGID to answer, and the text lines that open the answer (who wrote, then the original
// quoted the FidoNet way with the sender's initials).
struct ReplyStart {
  std::string to;
  std::string toAddress;  // the sender's FidoNet address for FidoNet netmail; empty otherwise
  std::string subject;
  std::string replyId;
  std::vector<std::string> quote;
};
ReplyStart StartReply(const Program& p, const AreaMessage& original);

// The initials of a name: the first letter of each of its first three words, upper case.
std::string Initials(std::string_view name);
// A text line as quoted by `initials`: " SI> text"; a line already quoted gets one more ">"
// (" AB> text" becomes " AB>> text"); an empty line stays empty.
std::string QuoteLine(std::string_view line, std::string_view initials);

// Where an attached file is taken from at the export: `hostPath` (absolute) as a DOS path, the
// program folder's own files relative to it. Empty when that path cannot stand in a subject
// (it holds blanks, a backslash or bytes outside printable ASCII).
std::string AttachmentPath(const Program& p, std::string_view hostPath);
// Copies a file into the FILES folder under a free name (the name made safe); answers the DOS
// path. Fails (Failure) when it cannot be read or written.
std::string CopyIntoFiles(Program& p, std::string_view hostPath);

}  // namespace postrix
