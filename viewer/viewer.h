// The read-only file viewer: a loaded text page by page, with a position figure and search.
#pragma once

#include <string_view>

#include "textui/file_loading.h"
#include "textui/program.h"

namespace postrix {

// Shows `lines` (loaded from `path` by LoadVC) until Esc or F10. Up, Down, PgUp, PgDn,
// Home/Ctrl+Home and End/Ctrl+End move the window over the text, F1 shows the key summary and
// F7 searches from the bottom line of the window on, wrapping around. Row 1 shows the name, the
// number of lines and the position in per cent.
void ViewVC(Program& p, std::string_view path, const LineBuffer& lines);

// `part` * 100 / `whole` to the nearest whole number, a value exactly halfway going to the even
// number (whole > 0).
int PercentRounded(int part, int whole);

}  // namespace postrix
