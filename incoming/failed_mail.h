// Received mail that cannot be imported: set aside in a folder of its own beside the inbox,
// with a netmail to the user that names it and says why, so that the mails after it are
// imported as usual and nothing is tried again and again without the user knowing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "textui/program.h"

namespace postrix {

// True for a failure of the disk or the system rather than of the mail: a full or failing
// disk, no permission, too many open files, no memory, a move across file systems. Such a
// failure ends the scan (the mail stays in the inbox and is tried again at the next one);
// every other failure is the mail's own.
bool IsDiskFailure(const Failure& f);

// False when the settings an import needs cannot serve any mail (an ADDRESS or GateAddress
// without a zone): a failure then is no mail's own.
bool ImportSettingsSound(const Settings& s);

// The reason of a failure in a few words of the DOS runtime's, with its number:
// "Path/File access error (75)".
std::string FailureReason(const Failure& f);

// The folder for received mail that cannot be imported: "failed\" beside the inbox (the
// inbox nmail\in\ has nmail\failed\).
std::string FailedMailFolder(const Settings& s);

// The largest received mail imported, in bytes: POSTRIX_MAIL_LIMIT in the environment, in
// megabytes (a whole number from 1), else 64 MB. A larger mail is set aside unread.
std::uint64_t MailSizeLimit(const Program& p);

// Sets the received mail `source` (its name in the inbox `listedName`) aside: writes the notice
// `message` (a new netmail to the user naming the mail, where it went, and `why`, lines of
// code page 866 text), flushed to the disk, and only then moves the mail into the failed
// folder (made when missing), under its own name or, when that is taken, the next free
// eight-digit number. Answers the mail's new path. When the move fails, the notice goes again
// and the failure is thrown (the mail stays in the inbox).
std::string SetAsideMail(Program& p, std::string_view source, std::string_view listedName,
                         std::string_view message, const std::vector<std::string>& why);

// Moves `source` into the failed folder as SetAsideMail does, without a notice: for a mail
// whose notice a killed scan had already written.
std::string MoveToFailedFolder(Program& p, std::string_view source, std::string_view listedName);

// True when the whole message `bytes` is a notice written by SetAsideMail (its first line
// after the header is a kludge that no imported message has).
bool IsSetAsideNotice(std::string_view bytes);

}  // namespace postrix
