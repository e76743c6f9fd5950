// The body of a received e-mail: found, decoded and converted into work\message.tmp.
#pragma once

#include <string>
#include <string_view>

#include "incoming/mail_view.h"
#include "textui/program.h"

namespace postrix {

// The two lines that close the netmail message.
struct BodyEnding {
  std::string tearline;  // "--- " + mailer, or the default tearline
  std::string origin;    // " * Origin: " + organization + " (" + address + ")"
};

// Copies the body of the e-mail file `source` into WorkFolder + "message.tmp" in code page 866
// (attachments saved into FILES and listed), and answers the closing lines. `senderAddress` is
// the FidoNet address of the sender; `headerCount` the number of header lines the import read.
BodyEnding PrepareBody(Program& p, std::string_view source, std::string_view senderAddress,
                       int headerCount);
// The same for a mail already read and parsed (the import has its view at hand).
BodyEnding PrepareBody(Program& p, const MailView& view, std::string_view senderAddress,
                       int headerCount);

}  // namespace postrix
