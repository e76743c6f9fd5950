// Mail date stamps: the RFC 822 "Date:" header and the stored message's dateTime text.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

// Mode 1: `text` is a whole "Date: Mon, 5 Aug 2002 12:34:56 +0300" header line; the result is
// the 20-character dateTime value "05 Aug 02  12:34:56" and a NUL. The fields are taken by
// position (a weekday with a comma, day, month, four-digit year and time, one blank apart), so
// other forms give texts of another shape; a line with no blank at or after the fifth position
// past its first comma fails with Failure(kErrIllegalFunctionCall).
// Mode 2: `text` is not used; the result is the value of a "Date: " line for the clock's
// current local time, with the machine's UTC offset: "Mon, 05 Aug 2002 12:34:56 +0300".
// Any other mode gives the empty text.
std::string MailDate(Program& p, std::string_view text, int mode);

// Packed date: day + 32 * month + 512 * (year - 1900); 0 means no valid date. (Years after
// 2027 no longer fit 16 bits, so the value is kept in an int.)
// From "mm-dd-yyyy" or "mm-dd-yy", or "dd.mm.yyyy" / "dd.mm.yy" when the third character is a
// "."; two-digit years 00-27 are 2000-2027, 28-99 are 1928-1999.
int PackDate(std::string_view date);
// Day of the week of a packed date: 1 Monday .. 7 Sunday (Gregorian calendar).
int PackedWeekday(int packed);

}  // namespace postrix
