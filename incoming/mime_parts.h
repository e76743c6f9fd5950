// The named MIME parts (attachments) of a received e-mail, and the uuencoded blocks in its
// text, saved into FILES.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "incoming/mail_view.h"
#include "textui/program.h"

namespace postrix {

// Saves the attachments of the e-mail file `path` into FILES and appends one entry per saved
// file to `saved` (see the overload).
void ExtractMimeParts(Program& p, std::string_view path, std::vector<std::string>& saved);

// Saves every named part of the mail and every uuencoded block in its text parts into FILES,
// each under a new 8.3 name (an existing file is never replaced, and no name taken from the
// mail can lead outside FILES), and appends one entry per saved file to `saved`: the file
// name, or the file name padded to 12 + " as " + the name it was sent under. Uuencoded parts and
// blocks in the text go through "uue.exe" run in FILES; the other parts are decoded here as
// they are written (base64, quoted-printable), so a big attachment is never held whole. The
// message text is not written here (PrepareBody).
void ExtractMimeParts(Program& p, const MailView& view, std::vector<std::string>& saved);

// The same, handing back the lines (TextPartLines) of each of view.TextParts(), in that order,
// for a caller that reads them too; a part larger than kKeptTextBytes as written is handed
// back without lines (empty), to be decoded again.
void ExtractMimeParts(Program& p, const MailView& view, std::vector<std::string>& saved,
                      std::vector<std::vector<std::string>>* textLines);
constexpr std::size_t kKeptTextBytes = 1u << 20;

// The first half of the above: the attachments only (MailView::Attachments), not the
// uuencoded blocks in the text.
void SaveAttachments(Program& p, const MailView& view, std::vector<std::string>& saved);

// The lines of a text part with its transfer encoding undone, in its own charset. Line ends
// are CR LF, CR or a lone LF (decoded text often has bare LFs).
std::vector<std::string> TextPartLines(const MailView& view, const MailPart& part);

// A uuencoded block among text lines: the "begin mode name" line and the "end" line (0-based
// indices into the lines).
struct UuBlock {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;  // as written after the mode
};
std::vector<UuBlock> FindUuBlocks(const std::vector<std::string>& lines);

// The file name under which a sent name is saved: its last path part (after "/", "\\" or a
// drive) in code page 866 (from UTF-8) made 8.3 by ShortFileName, with the characters DOS refuses
// in a name ("\" "/" ":" "*" "?" "<" ">" "|" and quotes) as "_" and the dots and blanks at its
// end dropped; a device name gets a "_" before it ("nul" is _NUL, "Con.txt" _CON.TXT);
// "NONAME.DAT" when nothing usable is left.
std::string AttachmentFileName(std::string_view sentNameUtf8);

// True for the DOS device names, with any extension and in any case: NUL (the null device
// of the file layer), CON, PRN, AUX, COM1..COM9 and LPT1..LPT9. A file of FILES never has one.
bool IsDeviceName(std::string_view name);

// The first name, from `name` on, under which nothing (no file, folder or link, even a link
// to nothing) exists in FILES: the last character stepped through the next character codes
// (91..93 skipped) up to "9" or "z", passing over every code that AttachmentFileName would
// change (a "/" after ".", the signs after "Z", the small letters), then names with a "~" and
// a number before the extension.
std::string FreeAttachmentName(Program& p, const std::string& name);

}  // namespace postrix
