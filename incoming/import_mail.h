// One received e-mail file as one netmail message.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Writes the message file `target` from the e-mail file `source` (only read). An empty source
// writes nothing; the caller judges the outcome by whether `target` exists afterwards. The
// message appears under `target` only when whole (FileSystem::WriteNew); an existing `target`
// is never replaced (that fails with 58). With `flush` false the message is
// not flushed to the disk: for a caller that makes a whole batch durable at once (FlushToDisk)
// before it relies on the messages. A mail without a Date that can be read is dated when it
// was received: by its newest Received field, else by the time its file was written. Throws
// Failure on any error.
void ImportMail(Program& p, std::string_view source, std::string_view target, bool flush = true);

// What a scan of many mails decides once for all of them.
struct ImportOptions {
  bool flush = true;        // as for ImportMail
  bool addressBook = true;  // the work folder holds an address book (HasAddressBook)
};

// ImportMail with the choices made by the caller; answers true when it wrote `target` (false:
// the source was empty).
bool ImportMail(Program& p, std::string_view source, std::string_view target,
                const ImportOptions& options);

// True when the work folder holds the address book "address.lst". Without one, the message
// carries copies of the mail's From, To and Reply-To lines.
bool HasAddressBook(Program& p);

// The temporary name messages were written under by earlier versions, which a scan removes
// when a killed run left it: "IMPORT.$$$" in the target's folder.
std::string ImportTempPath(std::string_view target);

}  // namespace postrix
