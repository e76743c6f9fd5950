// The full-screen text editor for the configuration files and the address book.
#pragma once

#include <string_view>

#include "textui/file_loading.h"
#include "textui/program.h"

namespace postrix {

// Edits `lines` (loaded from `path` by LoadVC) until Esc or F10. A buffer of fewer lines than
// the screen's 23 text rows is filled up with blank lines. With two or more sections the
// section list opens before the first key and again under F2. Leaving after a change asks
// whether to save. Before a save would write lines that the loader had to cut (their text went
// past the 80th character), the editor says so and the user decides. A save that fails says so
// and editing goes on with the text kept. On return `lines` holds the edited text.
void EditVC(Program& p, std::string_view path, LineBuffer& lines, const SectionList& sections);

// Writes every line of `lines` without its trailing blanks and with CR LF to `path`, under the
// progress note "Saving the file". The file is replaced in one step, so a failure leaves the
// old file whole. Answers -1 when written, 0 when the failure was reported in a box.
int SaveVC(Program& p, std::string_view path, const LineBuffer& lines);

}  // namespace postrix
