#include "shell/delivery_check.h"

#include <unistd.h>

#include <string>

#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {

namespace {

// A line of the check's own reports, on the screen and in the log.
void Report(Program& p, ExchangeLog& log, const std::string& line) {
  p.console.WriteLine(line);
  log.WriteLine(line);
}

void ReportUndelivered(Program& p, const ExportRow& row, ExchangeLog& log) {
  Console& con = p.console;
  std::string text = "Delivery warning: " + Mid(FileNamePart(row.mailPattern), 1, 8) + ".TXT";
  con.Write(text);
  log.Write(text);
  if (p.CommandLine.find("DEBUG") != std::string::npos) {
    con.WriteLine(" will not deleted");
    log.WriteLine(" will not deleted");
    return;
  }
  con.WriteLine(" will deleted");
  try {
    p.fs.DeleteMatching(row.mailPattern);
  } catch (const Failure&) {
    // Reported below; the files stay in the outbox.
  }
  log.WriteLine(" will deleted");
  if (!p.fs.List(row.mailPattern).empty()) {
    Report(p, log, "Delivery warning: can't delete " + row.mailPattern);
  }
}

// Clears the Local bit of a stored message; false when the header cannot be read or written.
bool ClearLocal(Program& p, const std::string& path) {
  try {
    MsgHeader h = ReadMsgHeader(p, path);
    h.attribute = static_cast<std::uint16_t>(h.attribute & ~kAttrLocal);
    WriteMsgHeader(p, path, h);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// Moves a sent message into SENT; answers where it lies afterwards.
std::string MoveToSent(Program& p, const ExportRow& row, ExchangeLog& log) {
  const std::string name = FileNamePart(row.messagePath);
  try {
    p.fs.Rename(row.messagePath, row.sentPath);
    return row.sentPath;
  } catch (const Failure& f) {
    if (f.code() != kErrFileExists) {
      Report(p, log,
             "Delivered " + name + ": can't move it to " + row.sentPath + ", kept in " +
                 row.messagePath);
      return row.messagePath;
    }
  }
  // The name was taken after the scan chose it: the next free number, never over a message.
  const std::string& sent = p.settings.SENT;
  std::string other = sent + std::to_string(NextNumberAfter(p, sent + "*.msg")(1)) + ".msg";
  try {
    p.fs.Rename(row.messagePath, other);
  } catch (const Failure&) {
    Report(p, log,
           "Delivered " + name + ": can't move it to " + other + ", kept in " + row.messagePath);
    return row.messagePath;
  }
  Report(p, log, "Delivered " + name + ": " + row.sentPath + " exists, filed as " + other);
  return other;
}

void FileDelivered(Program& p, const ExportRow& row, ExchangeLog& log) {
  std::string where;
  if (p.fs.Exists(row.messagePath)) {
    where = MoveToSent(p, row, log);
  } else if (p.fs.IsFile(row.sentPath)) {
    where = row.sentPath;  // moved before an interruption; its header may still say Local
  } else {
    return;  // removed from NETMAIL while the client ran: nothing to file
  }
  if (ClearLocal(p, where)) return;
  std::string line =
      "Delivered " + FileNamePart(row.messagePath) + ": can't clear its Local mark in " + where;
  if (where == row.messagePath) line += ", it will be sent again";
  Report(p, log, line);
}

// The folder part of a mail pattern, up to and with its last backslash.
std::string FolderPart(const std::string& pattern) {
  return pattern.substr(0, pattern.size() - FileNamePart(pattern).size());
}

// True when a folder can be listed. A listing of a missing or unreadable folder is empty,
// which would read as "every mail sent".
bool FolderReadable(Program& p, const std::string& folder) {
  return p.fs.IsDir(folder) && ::access(p.fs.Resolve(folder).c_str(), R_OK | X_OK) == 0;
}

}  // namespace

void CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log) {
  for (const ExportRow& row : list) {
    const std::string outbox = FolderPart(row.mailPattern);
    if (!FolderReadable(p, outbox)) {
      // Whether it was sent cannot be told: the message stays marked, to go out again rather
      // than be filed as sent and never go out at all.
      Report(p, log,
             "Delivery warning: " + Mid(FileNamePart(row.mailPattern), 1, 8) +
                 ".TXT not checked, can't read " + outbox + ", it will be sent again");
      continue;
    }
    if (!p.fs.List(row.mailPattern).empty()) {
      ReportUndelivered(p, row, log);
    } else if (!row.sentPath.empty()) {
      FileDelivered(p, row, log);
    }
  }
}

ExportList JudgeDelivery(Program& p, ExportList list) {
  for (ExportRow& row : list) {
    if (!FolderReadable(p, FolderPart(row.mailPattern)) || !p.fs.List(row.mailPattern).empty()) {
      row.sentPath.clear();
    }
  }
  return list;
}

}  // namespace postrix
