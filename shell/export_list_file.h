// The export list of a running exchange, kept on disk in the work folder so that an exchange
// killed between the e-mail client's run and the delivery check (power loss, kill -9) is
// finished by the next one instead of sending its messages again.
#pragma once

#include "netmail/outgoing_scan.h"
#include "textui/program.h"

namespace postrix {

// WorkFolder + "export.lst": a first line naming the format, then three lines per row
// (message path, sent path, mail pattern), CR LF line ends.
inline constexpr const char* kExportListFile = "export.lst";

// Writes the list under a temporary name, flushes it to the disk and renames it into place.
void SaveExportList(Program& p, const ExportList& list);
// Reads a list left by an earlier exchange into `list`; false when there is none. A file that
// is not such a list gives an empty list (it is still removed by RemoveExportList).
bool LoadExportList(Program& p, ExportList& list);
// Removes the list; no list is no failure.
void RemoveExportList(Program& p);

}  // namespace postrix
