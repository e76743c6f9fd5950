#include "netmail/outgoing_scan.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "netmail/export_message.h"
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

// The log of one scan. Each write appends to LOGFILE and closes it again, so that nothing
// written is lost when the program stops. A log that cannot be written is left alone for the
// rest of the scan: Write reports that failure once, Add swallows it and SayLost tells at the
// end of the scan that lines were lost.
class ScanLog {
 public:
  explicit ScanLog(Program& p) : p_(p) {}
  void Write(std::string_view text) {
    if (broken_) return;
    try {
      TextWriter log = p_.fs.AppendText(p_.settings.LOGFILE);
      log.Write(text);
      log.Close();
    } catch (const Failure&) {
      broken_ = true;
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
  bool broken_ = false;
  bool lost_ = false;  // Add dropped a failure nobody saw
};

// The failure trap: a failing step shows "Failed" and the scan goes on with the next one.
template <typename Step>
void Trap(Program& p, ScanLog& log, Step step) {
  try {
    step();
  } catch (const Failure&) {
    p.console.WriteLine("Failed");
    log.Add("Failed\r\n");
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

// The listed names of the messages marked Local, in directory order.
std::vector<std::string> SelectMessages(Program& p, ScanLog& log) {
  const std::string& folder = p.settings.NETMAIL;
  std::vector<std::string> names, selection;
  Trap(p, log, [&] { names = p.fs.List(folder + "*.msg"); });
  for (const std::string& name : names) {
    Trap(p, log, [&] {
      if (ReadMsgHeader(p, folder + name).attribute & kAttrLocal) selection.push_back(name);
    });
  }
  return selection;
}

// Exports the selected messages under numbers from bases taken once, before the first.
void ExportSelection(Program& p, ScanLog& log, const std::vector<std::string>& selection,
                     ExportList& list) {
  const Settings& s = p.settings;
  const std::string outbox = s.DOSMAIL + s.MailOutbox;
  std::optional<NextNumberAfter> mailNumber, sentNumber;
  Trap(p, log, [&] {
    mailNumber.emplace(p, outbox + "*.txt");
    sentNumber.emplace(p, s.SENT + "*.msg");
  });
  // Without the bases a new mail could take the name of one still waiting.
  if (!sentNumber) return;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    const std::string number = MailNumber((*mailNumber)(k));
    ExportRow row{s.NETMAIL + selection[i], s.SENT + std::to_string((*sentNumber)(k)) + ".msg",
                  outbox + number + ".*"};
    p.console.SetCursor(p.console.CursorRow(), 1);
    Say(p, log, "Convert " + selection[i] + " to " + number + ".TXT... ", false);
    // A failed export leaves nothing in the outbox, so it gets no row: the delivery check
    // would take a message without mail files for sent. It stays for the next exchange.
    Trap(p, log, [&] {
      ExportMessage(p, row.messagePath, outbox + number + ".txt");
      list.push_back(row);
      Say(p, log, "OK");
    });
  }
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
  const std::vector<std::string> selection = SelectMessages(p, log);
  if (selection.empty()) {
    Say(p, log, "Outcoming " + std::string(kPacket) + " not found...");
  } else {
    list.clear();
    const std::string tossing = "Tossing " + std::to_string(selection.size()) + " outcoming " +
                                std::string(kPacket) + "...";
    p.console.WriteLine(tossing);
    p.console.WriteLine("");
    log.Add(tossing + "\r\n");
    ExportSelection(p, log, selection, list);
  }
  p.console.WriteLine("");
  log.SayLost();
}

}  // namespace postrix
