#include "netmail/outgoing_scan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "netmail/export_message.h"
#include "netmail/gateway_netmail.h"
#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "netmail/tool_calls.h"
#include "platform/error.h"

namespace postrix {
namespace {

// "pаcket" is written with the Cyrillic small a (0xA0), as the program always wrote it.
constexpr std::string_view kPacket =
    "p\xA0"
    "cket(s)";

// The log of one scan. LOGFILE is opened at the first line and held until the scan ends; each
// line is written at its end at once, unbuffered, so that nothing written is lost when the
// program stops (the system has it), as when the log was opened and closed for every line. A
// log that cannot be written is left alone for the rest of the scan: Write reports that
// failure once, Add swallows it and SayLost tells at the end of the scan that lines were lost.
class ScanLog {
 public:
  explicit ScanLog(Program& p) : p_(p) {}
  void Write(std::string_view text) {
    if (broken_) return;
    try {
      if (!file_) file_.emplace(p_.fs.OpenBinary(p_.settings.LOGFILE));
      // Its end as the file has it now, should anything else have written to it meanwhile.
      file_->Write(file_->Size(), text);
    } catch (const Failure&) {
      broken_ = true;
      file_.reset();
      throw;
    }
  }
  void Add(std::string_view text) {
    try {
      Write(text);
    } catch (const Failure&) {
      lost_ = true;
    }
  }
  void SayLost() {
    if (lost_) p_.console.WriteLine("Warning: can't write " + p_.settings.LOGFILE);
  }

 private:
  Program& p_;
  std::optional<BinaryFile> file_;
  bool broken_ = false;
  bool lost_ = false;  // Add dropped a failure nobody saw
};

void SayFailed(Program& p, ScanLog& log) {
  p.console.WriteLine("Failed");
  log.Add("Failed\r\n");
}

// The failure trap: a failing step shows "Failed" and the scan goes on with the next one.
template <typename Step>
void Trap(Program& p, ScanLog& log, Step step) {
  try {
    step();
  } catch (const Failure&) {
    SayFailed(p, log);
  }
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// "----- 05-08-02 12:34 POSTRIX [VELMORA] v.2.72 "
std::string LogHeader(Program& p) {
  const LocalTime t = p.clock.Now();
  const std::size_t first = p.Banner.find_first_not_of(' ');
  const std::string banner = first == std::string::npos ? "" : p.Banner.substr(first);
  return "----- " + TwoDigits(t.day) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.year) + " " +
         TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + " POSTRIX " + banner;
}

// The eight-digit name of a mail file: the last eight characters of "0000000" + number.
std::string MailNumber(long long number) {
  const std::string text = "0000000" + std::to_string(number);
  return text.substr(text.size() - std::min<std::size_t>(8, text.size()));
}

// Screen and log get the same text; `end` ends the line.
void Say(Program& p, ScanLog& log, std::string_view text, bool end = true) {
  const std::string line = end ? std::string(text) + "\r\n" : std::string(text);
  p.console.Write(line);
  log.Add(line);
}

// A message marked Local that is the gateway's: e-mail, or one for the gateway whose
// recipient has no e-mail address.
struct Selected {
  std::string name;  // as listed
  bool noAddress = false;
  std::string recipient, subject;  // of a message without an address, for the notice
  std::uint64_t key = 0;           // its bytes' hash: the notice is given once per message
};

std::uint64_t Hash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The messages marked Local that are the gateway's, in directory order. Netmail for another
// FidoNet address is the FidoNet mailer's: it is left exactly as it is.
std::vector<Selected> SelectMessages(Program& p, ScanLog& log, const NameLookup& book) {
  const std::string& folder = p.settings.NETMAIL;
  std::vector<std::string> names;
  std::vector<Selected> selection;
  Trap(p, log, [&] { names = p.fs.List(folder + "*.msg"); });
  for (const std::string& name : names) {
    Trap(p, log, [&] {
      const std::string bytes = p.fs.ReadAll(folder + name);
      const MsgHeader header = DecodeMsgHeader(bytes);
      if (!(header.attribute & kAttrLocal)) return;
      const std::vector<std::string> body = MsgBodyLinesOf(bytes);
      const OutgoingKind kind = ClassifyOutgoing(p, book, header, body);
      if (kind == OutgoingKind::kFidoNet) return;
      Selected s;
      s.name = name;
      if (kind == OutgoingKind::kNoAddress) {
        s.noAddress = true;
        s.recipient = MsgFieldText(header.toUserName);
        s.subject = MsgFieldText(header.subject);
        s.key = Hash(name + bytes);
      }
      selection.push_back(s);
    });
  }
  return selection;
}

// The messages without an address that the user has been told about: WorkFolder +
// "noaddress.lst", one line each of the listed name and the hash of its bytes in hex.
std::string NoticeListPath(const Program& p) {
  return p.settings.WorkFolder + "noaddress.lst";
}

std::string NoticeKey(const Selected& s) {
  char hex[20];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(s.key));
  return s.name + " " + hex;
}

// True when NETMAIL holds the notice for `s` already: a message from POSTRIX whose MSGID
// carries the serial its notice gets. Looked for only after a scan that stopped between
// writing notices and noting them.
bool NoticeExists(Program& p, const Selected& s) {
  char serial[12];
  std::snprintf(serial, sizeof serial, " %08x",
                static_cast<unsigned>(static_cast<std::uint32_t>(s.key)));
  const std::string msgid = std::string(1, kSoh) + "MSGID: " + p.settings.GateAddress + serial;
  for (const std::string& name : p.fs.List(p.settings.NETMAIL + "*.msg")) {
    const std::string path = p.settings.NETMAIL + name;
    if (MsgFieldText(ReadMsgHeader(p, path).fromUserName) != "POSTRIX") continue;
    for (const std::string& line : MsgBodyLines(p, path)) {
      if (line == msgid) return true;
    }
  }
  return false;
}

// Tells the user once per message that a gateway netmail has no e-mail address: a notice
// netmail in NETMAIL for each one not told before. The list then holds the messages still
// without an address, so one that is edited or comes back later is told again. Keys are noted
// as pending (" ?") before their notices are written and as told after, so a scan stopped in
// between neither loses a notice nor gives it twice.
void GiveNotices(Program& p, const std::vector<Selected>& selection) {
  const std::string list = NoticeListPath(p);
  std::vector<std::string> told;
  if (p.fs.IsFile(list)) {
    TextReader in = p.fs.OpenText(list);
    while (!in.Eof()) told.push_back(in.ReadLine());
  }
  auto listed = [&told](const std::string& line) {
    return std::find(told.begin(), told.end(), line) != told.end();
  };
  std::string now, pending;
  std::vector<const Selected*> fresh;
  for (const Selected& s : selection) {
    if (!s.noAddress) continue;
    const std::string key = NoticeKey(s);
    now += key + "\r\n";
    const bool isNew = !listed(key) && !(listed(key + " ?") && NoticeExists(p, s));
    pending += key + (isNew ? " ?" : "") + "\r\n";
    if (isNew) fresh.push_back(&s);
  }
  if (!fresh.empty()) {
    p.fs.WriteReplacing(list, pending);
    NextNumberAfter number(p, p.settings.NETMAIL + "*.msg");
    int k = 0;
    for (const Selected* s : fresh) {
      const std::string notice =
          NoAddressNotice(p, s->name, s->recipient, s->subject, static_cast<std::uint32_t>(s->key));
      p.fs.WriteNew(p.settings.NETMAIL + std::to_string(number(++k)) + ".msg", notice);
    }
  }
  std::string before;
  for (const std::string& key : told) before += key + "\r\n";
  if (now == before && fresh.empty()) return;
  if (now.empty()) {
    p.fs.Delete(list);
  } else {
    p.fs.WriteReplacing(list, now);
  }
}

// Exports the selected messages under numbers from bases taken once, before the first; a
// message without an address gets its "Failed" line and no number.
void ExportSelection(Program& p, ScanLog& log, const std::vector<Selected>& selection,
                     const NameLookup& names, ExportList& list) {
  const Settings& s = p.settings;
  const std::string outbox = s.DOSMAIL + s.MailOutbox;
  std::optional<NextNumberAfter> mailNumber, sentNumber;
  std::optional<ExportScan> scan;
  InMemoryCalls calls(p);
  Trap(p, log, [&] {
    mailNumber.emplace(p, outbox + "*.txt");
    scan.emplace(LookBeforeExports(p, outbox));
    scan->names = &names;
    scan->calls = &calls;
    sentNumber.emplace(p, s.SENT + "*.msg");
  });
  // Without the bases a new mail could take the name of one still waiting.
  if (!sentNumber) return;
  int k = 0;
  for (const Selected& selected : selection) {
    p.console.SetCursor(p.console.CursorRow(), 1);
    if (selected.noAddress) {
      Say(p, log,
          "Convert " + selected.name + "... Failed: no e-mail address for \"" + selected.recipient +
              "\"");
      continue;
    }
    ++k;
    const std::string number = MailNumber((*mailNumber)(k));
    ExportRow row{s.NETMAIL + selected.name, s.SENT + std::to_string((*sentNumber)(k)) + ".msg",
                  outbox + number + ".*"};
    Say(p, log, "Convert " + selected.name + " to " + number + ".TXT... ", false);
    // A failed export leaves nothing in the outbox, so it gets no row: the delivery check
    // would take a message without mail files for sent. It stays for the next exchange.
    Trap(p, log, [&] {
      if (TryExportMessage(p, *scan, row.messagePath, outbox + number + ".txt")) {
        SayFailed(p, log);  // what the message holds refuses it
        return;
      }
      list.push_back(row);
      Say(p, log, "OK");
    });
  }
  Trap(p, log, [&] { GiveNotices(p, selection); });
}

}  // namespace

void ScanOutgoing(Program& p, ExportList& list) {
  const Settings& s = p.settings;
  KeepWorkFilesInMemory(p);
  ScanLog log(p);
  Trap(p, log, [&] { log.Write("\r\n" + LogHeader(p) + "\r\n"); });
  Trap(p, log, [&] {
    std::vector<std::string> old;
    const int count = ListFilesByNumber(p, s.DOSMAIL + s.MailOutbox + "*.txt", old);
    if (count > 0) {
      Say(p, log, "Warning: found " + std::to_string(count) + " old message(s)");
      p.console.WriteLine("");
    }
  });
  const NameLookup names(p.AddressList);  // the book stays as it is while the scan runs
  const std::vector<Selected> selection = SelectMessages(p, log, names);
  if (selection.empty()) {
    Say(p, log, "Outcoming " + std::string(kPacket) + " not found...");
    Trap(p, log, [&] { GiveNotices(p, selection); });
  } else {
    list.clear();
    const std::string tossing = "Tossing " + std::to_string(selection.size()) + " outcoming " +
                                std::string(kPacket) + "...";
    p.console.WriteLine(tossing);
    p.console.WriteLine("");
    log.Add(tossing + "\r\n");
    ExportSelection(p, log, selection, names, list);
  }
  p.console.WriteLine("");
  log.SayLost();
}

}  // namespace postrix
