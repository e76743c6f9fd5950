// The delivery check of a mail exchange: which exported messages the e-mail client has sent.
#pragma once

#include "netmail/outgoing_scan.h"
#include "shell/exchange_log.h"
#include "textui/program.h"

namespace postrix {

// For each row in order: mail files still matching its pattern mean "not sent" (reported with
// "Delivery warning: ", deleted unless the command line holds DEBUG, the message left as it
// is); none left means sent: the message is moved to its sent path and loses its Local bit,
// every other byte kept.
//
// A sent message is never dropped and never left to go out again unreported:
// - its sent path already taken: it is filed under the next free number of SENT instead;
// - it cannot be moved into SENT at all: it stays in NETMAIL with Local cleared there;
// - its Local bit cannot be cleared: a line on the screen and in the log says so (and, when it
//   is still in NETMAIL, that it will be sent again).
// A row whose outbox folder cannot be listed (gone, unreadable) is not judged: its message
// stays in NETMAIL as it is, to be sent again, and a line says so.
// A row whose message is no longer in NETMAIL but whose sent path exists was filed by an
// exchange that was interrupted: only the Local bit is cleared, so the check can be run again
// on the same rows. A row without a sent path was judged not sent (JudgeDelivery): it is never
// filed, also when its mail files are gone since.
void CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log);

// The rows with the sent path emptied where the message was not sent (mail files left) or
// cannot be told to be (outbox not readable). Saved before CheckDelivery deletes any mail
// file, the judged list keeps a check run again after an interruption from taking a message
// whose files it had deleted for sent.
ExportList JudgeDelivery(Program& p, ExportList list);

}  // namespace postrix
