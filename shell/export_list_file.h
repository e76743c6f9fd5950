// The export list of a running exchange, kept on disk in the work folder so that an exchange
// killed between the e-mail client's run and the delivery check (power loss, kill -9) is
// finished by the next one instead of sending its messages again. Before the outgoing scan the
// same file holds the outbox's files as they were, so that the mail files of a scan that never
// finished (and got no list) can be taken out again before the e-mail client sends them.
#pragma once

#include <string>
#include <vector>

#include "netmail/outgoing_scan.h"
#include "textui/program.h"

namespace postrix {

// WorkFolder + "export.lst": a first line naming its kind, then either four lines per row
// (message path, sent path, mail pattern, the message's fingerprint) or one outbox file name
// a line; CR LF line ends. An empty sent path marks a row the delivery check has judged not
// sent.
inline constexpr const char* kExportListFile = "export.lst";

// Each write goes to a temporary name, is flushed to the disk and renamed over the old file,
// so the file is always either the old one or the new one, whole. Each row of an export list
// keeps a fingerprint of its message as it is now (every byte but the attribute word, which
// the delivery check changes; none for a message that is not there); a message that cannot be
// read fails the save.
void SaveExportList(Program& p, const ExportList& list);
void SaveOutboxBeforeScan(Program& p, const std::vector<std::string>& outbox_files);

// Reads an export list left by an earlier exchange into `list`; false when there is none. A
// file of the other kind, or one that is no such file, gives an empty list. A row whose name
// now holds another message (a received one, or a new netmail, that took the name after its
// message was filed) is left out, so that the check never files a message that was not sent.
bool LoadExportList(Program& p, ExportList& list);
// Reads the outbox's files saved before a scan; false when the file is not of that kind.
bool LoadOutboxBeforeScan(Program& p, std::vector<std::string>& outbox_files);

// Removes the file; none is no failure.
void RemoveExportList(Program& p);

}  // namespace postrix
