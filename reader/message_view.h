// Messages as the netmail tool prints them: the list lines, the list as JSON, one message
// with its header fields and text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reader/netmail_area.h"
#include "reader/terminal_charset.h"

namespace postrix {

// The marks of a message, three columns: "*" new, "R" received (read), ">" to send, "S" sent,
// else blank; "A" file attached; "P" private.
std::string MessageMarks(const MsgHeader& h, std::string_view userName);

// The header fields of a message as UTF-8 (read in the set its CHRS kludge names when the
// body is there, else code page 866).
struct MessageFields {
  std::string from, to, subject, date;  // UTF-8
};
MessageFields FieldsOf(const AreaMessage& m);
// Whether FieldsOf needs the body (for its CHRS kludge): a field holds a byte above 127.
bool FieldsNeedBody(const MsgHeader& h);

// One list line, no line end: number (right-aligned in `numberWidth`), marks, date, from, to
// and subject, cut to fill `width` columns, in the terminal's set.
std::string ListLine(const AreaMessage& m, std::string_view userName, int numberWidth, int width,
                     TerminalCharset charset);

// The list as a JSON array (UTF-8), one object per message.
std::string ListJson(const std::vector<AreaMessage>& messages, std::string_view userName);

// A whole message for reading: the header fields, an empty line and the text up to its end
// (the tearline and origin line included); kludge lines only with `kludges`, shown with "@" for
// their SOH. In the terminal's set, lines ending in "\n".
std::string ShowText(const AreaMessage& m, std::string_view userName, bool kludges,
                     TerminalCharset charset);

}  // namespace postrix
