// The incoming scan: every received e-mail file becomes a netmail message and is archived.
#pragma once

#include "textui/program.h"

namespace postrix {

// Imports DOSMAIL + MailInbox + "*.txt" in numeric order into NETMAIL, moves each converted
// source (and its ".wrk" companion) into ARCHIVE, writes its screen and log lines and catches
// its own failures. A mail that cannot be imported, or that is larger than MailSizeLimit, is
// set aside (failed_mail.h) and the scan goes on; answers how many were.
int TossIncoming(Program& p);

}  // namespace postrix
