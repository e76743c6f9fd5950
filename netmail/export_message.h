// One outgoing netmail message as an RFC 822 / MIME e-mail file for the e-mail client.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "netmail/gateway_netmail.h"
#include "platform/error.h"
#include "textui/program.h"

namespace postrix {

class InMemoryCalls;  // netmail/tool_calls.h

// What the exports of one outgoing scan would each look up alike, looked up once before the
// first of them: the work folder's switches and the names the outbox holds.
struct ExportScan {
  bool addressBook = false;  // WorkFolder + "address.lst" exists
  bool windows = false;      // WorkFolder + "dos_koi.old" exists: the mail goes as windows-1251
  std::unordered_set<std::string> outboxNames;  // its "*.TXT" and "*.WRK" files, upper case
  const NameLookup* names = nullptr;  // the address book by name; null: p.AddressList itself
  // What the exports learn of our own tools, for the next ones (nothing else runs a tool
  // between them); null: each export learns for itself.
  InMemoryCalls* calls = nullptr;
};
// The facts for exports into the folder `outbox` ("nmail\out\").
ExportScan LookBeforeExports(Program& p, std::string_view outbox);

// Writes the e-mail file `mailPath` ("...\00000013.txt") and its envelope file (same name,
// ".wrk") from the message file `messagePath`, replacing files of those names; the message
// itself is neither moved nor changed. Fails (throws Failure) on any error, leaving nothing in
// the outbox for it.
void ExportMessage(Program& p, std::string_view messagePath, std::string_view mailPath);
// The same for one export of a scan, `mailPath` in the folder `scan` was looked up for: the
// names are taken as `scan` found them, so a file of that name made since is not replaced
// (the export fails with 58).
void ExportMessage(Program& p, const ExportScan& scan, std::string_view messagePath,
                   std::string_view mailPath);
// The same, the failures that the message itself causes answered instead of thrown: a message
// without text (62), a recipient that is not one e-mail address (52), an attached file that is
// missing or cannot be encoded (53). A hostile message costs no unwinding then; every other
// failure (of the disk, of a tool) still throws. Nothing: the mail and its envelope are written.
std::optional<Failure> TryExportMessage(Program& p, std::string_view messagePath,
                                        std::string_view mailPath);
std::optional<Failure> TryExportMessage(Program& p, const ExportScan& scan,
                                        std::string_view messagePath, std::string_view mailPath);

}  // namespace postrix
