#include "shell/delivery_check.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {

namespace {

// The folder part of a mail pattern, up to and with its last backslash.
std::string FolderPart(const std::string& pattern) {
  return pattern.substr(0, pattern.size() - FileNamePart(pattern).size());
}

// A line of the check's own reports, on the screen and in the log.
void Report(Program& p, ExchangeLog& log, const std::string& line) {
  p.console.WriteLine(line);
  log.WriteLine(line);
}

// The part of a name before its first dot, upper case.
std::string Stem(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return stem;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

void ReportUndelivered(Program& p, const ExportRow& row, ExchangeLog& log, OutboxListing& outbox) {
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
  const std::string folder = FolderPart(row.mailPattern);
  bool left = false;
  for (const std::string& name : outbox.Matching(row.mailPattern)) {
    try {
      p.fs.Delete(folder + name);
      outbox.Forget(row.mailPattern, name);
    } catch (const Failure& f) {
      // Reported below; the file stays in the outbox. One gone meanwhile is no failure.
      if (f.code() != kErrFileNotFound) left = true;
    }
  }
  log.WriteLine(" will deleted");
  if (left) Report(p, log, "Delivery warning: can't delete " + row.mailPattern);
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

// Files a sent message; answers where it lies now (empty when it was no longer there).
std::string FileDelivered(Program& p, const ExportRow& row, ExchangeLog& log) {
  std::string where;
  if (p.fs.Exists(row.messagePath)) {
    where = MoveToSent(p, row, log);
  } else if (p.fs.IsFile(row.sentPath)) {
    where = row.sentPath;  // moved before an interruption; its header may still say Local
  } else {
    return "";  // removed from NETMAIL while the client ran: nothing to file
  }
  if (ClearLocal(p, where)) return where;
  std::string line =
      "Delivered " + FileNamePart(row.messagePath) + ": can't clear its Local mark in " + where;
  if (where == row.messagePath) line += ", it will be sent again";
  Report(p, log, line);
  return where;
}

// True when a folder can be listed. A listing of a missing or unreadable folder is empty,
// which would read as "every mail sent".
bool FolderReadable(Program& p, const std::string& folder) {
  return p.fs.IsDir(folder) && ::access(p.fs.Resolve(folder).c_str(), R_OK | X_OK) == 0;
}

// The name of a delivery-failure notice among a row's names, empty when there is none. A mail
// file beside it (the same number exported again) wins: that mail is still to be judged.
std::string NoticeAmong(const std::vector<std::string>& names) {
  std::string notice;
  for (const std::string& name : names) {
    const std::size_t dot = name.find('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == kRefusedExtension) {
      notice = name;
    } else if (ext == ".TXT") {
      return "";
    }
  }
  return notice;
}

// Puts an e-mail into the inbox as its next NNNNNNNN.txt, whole or not at all and never over
// a file; answers the path.
std::string PutIntoInbox(Program& p, const std::string& bytes) {
  const std::string inbox = p.settings.DOSMAIL + p.settings.MailInbox;
  const NextNumberAfter next(p, inbox + "*.txt");
  for (int k = 1;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "%08lld.txt", next(k));
    try {
      p.fs.WriteNew(inbox + name, bytes);
      return inbox + name;
    } catch (const Failure& f) {
      // Taken since the listing (the client put mail there): the next number.
      if (f.code() != kErrFileExists || k >= 100) throw;
    }
  }
}

// A notice from the outbox into the inbox, with `note` (CR LF lines) after its text; false
// when it could not be moved (it then stays for the next exchange).
bool MoveNotice(Program& p, ExchangeLog& log, const std::string& path, const std::string& note) {
  try {
    std::string bytes = p.fs.ReadAll(path);
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    PutIntoInbox(p, bytes + note);
    p.fs.Delete(path);
    return true;
  } catch (const Failure&) {
    Report(p, log, "Warning: can't move the delivery-failure notice " + path + " into the inbox");
    return false;
  }
}

// A mail refused for good: its message stays in NETMAIL, unmarked, and the notice that took
// the mail's place goes into the inbox naming it.
void FileRefused(Program& p, const ExportRow& row, ExchangeLog& log, OutboxListing& outbox,
                 const std::string& notice) {
  const std::string number = Mid(FileNamePart(row.mailPattern), 1, 8);
  const bool kept = p.fs.IsFile(row.messagePath);
  const bool unmarked = kept && ClearLocal(p, row.messagePath);
  std::string note =
      "\r\n"
      "The netmail this mail was made from, " +
      row.messagePath + ",\r\n";
  note += unmarked ? "stays in the netmail folder with its Local mark cleared, so it is\r\n"
                     "not sent again: correct it and mark it for sending again.\r\n"
                   : "could not be unmarked: it will be sent again.\r\n";
  const std::string path = FolderPart(row.mailPattern) + notice;
  if (MoveNotice(p, log, path, note)) outbox.Forget(row.mailPattern, notice);
  std::string line = "Refused for good: " + FileNamePart(row.messagePath) + " (" + number +
                     ".TXT), see the notice in the inbox";
  if (!unmarked) {
    line += kept ? "; can't clear its Local mark, it will be sent again"
                 : "; the netmail is no longer there";
  }
  Report(p, log, line);
}

}  // namespace

bool OutboxListing::Readable(const std::string& pattern) {
  return Get(FolderPart(pattern)).readable;
}

std::vector<std::string> OutboxListing::Matching(const std::string& pattern) {
  Folder& f = Get(FolderPart(pattern));
  const std::string name = FileNamePart(pattern);
  const std::string stem = Stem(name);
  std::vector<std::string> out;
  if (!HasWildcards(stem)) {
    auto it = f.by_stem.find(stem);
    if (it == f.by_stem.end()) return out;
    for (const std::string& n : it->second) {
      if (WildcardMatch(name, n)) out.push_back(n);
    }
    return out;
  }
  for (const auto& [key, names] : f.by_stem) {
    for (const std::string& n : names) {
      if (WildcardMatch(name, n)) out.push_back(n);
    }
  }
  return out;
}

void OutboxListing::Forget(const std::string& pattern, const std::string& name) {
  Folder& f = Get(FolderPart(pattern));
  auto it = f.by_stem.find(Stem(name));
  if (it == f.by_stem.end()) return;
  std::erase(it->second, name);
}

OutboxListing::Folder& OutboxListing::Get(const std::string& folder) {
  auto [it, fresh] = folders_.try_emplace(folder);
  if (fresh) {
    Folder& f = it->second;
    f.readable = FolderReadable(p_, folder);
    if (f.readable) {
      p_.fs.VisitList(folder + "*",
                      [&](std::string_view n) { f.by_stem[Stem(n)].emplace_back(n); });
    }
  }
  return it->second;
}

std::vector<std::string> CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log,
                                       OutboxListing& outbox) {
  std::vector<std::string> delivered;
  for (const ExportRow& row : list) {
    if (!outbox.Readable(row.mailPattern)) {
      // Whether it was sent cannot be told: the message stays marked, to go out again rather
      // than be filed as sent and never go out at all.
      Report(p, log,
             "Delivery warning: " + Mid(FileNamePart(row.mailPattern), 1, 8) +
                 ".TXT not checked, can't read " + FolderPart(row.mailPattern) +
                 ", it will be sent again");
      continue;
    }
    const std::vector<std::string> names = outbox.Matching(row.mailPattern);
    if (const std::string notice = NoticeAmong(names); !notice.empty()) {
      FileRefused(p, row, log, outbox, notice);
    } else if (!names.empty()) {
      ReportUndelivered(p, row, log, outbox);
    } else if (!row.sentPath.empty()) {
      if (std::string where = FileDelivered(p, row, log); !where.empty()) {
        delivered.push_back(std::move(where));
      }
    }
  }
  return delivered;
}

std::vector<std::string> CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log) {
  OutboxListing outbox(p);
  return CheckDelivery(p, list, log, outbox);
}

ExportList JudgeDelivery(ExportList list, OutboxListing& outbox) {
  for (ExportRow& row : list) {
    if (!outbox.Readable(row.mailPattern) || !outbox.Matching(row.mailPattern).empty()) {
      row.sentPath.clear();
    }
  }
  return list;
}

ExportList JudgeDelivery(Program& p, ExportList list) {
  OutboxListing outbox(p);
  return JudgeDelivery(std::move(list), outbox);
}

void FileLeftNotices(Program& p, ExchangeLog& log, OutboxListing& outbox) {
  const std::string folder = p.settings.DOSMAIL + p.settings.MailOutbox;
  const std::string pattern = folder + "*" + kRefusedExtension;
  if (!outbox.Readable(pattern)) return;
  for (const std::string& name : outbox.Matching(pattern)) {
    if (MoveNotice(p, log, folder + name, "")) {
      outbox.Forget(pattern, name);
      Report(p, log,
             "Refused for good: " + name + ", a notice left in the outbox, is in the inbox");
    }
  }
}

}  // namespace postrix
