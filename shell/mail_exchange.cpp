#include "shell/mail_exchange.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "incoming/incoming_scan.h"
#include "netmail/gateway_netmail.h"
#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "netmail/outgoing_scan.h"
#include "platform/error.h"
#include "shell/configuration.h"
#include "shell/delivery_check.h"
#include "shell/exchange_lock.h"
#include "shell/exchange_log.h"
#include "shell/export_list_file.h"
#include "shell/quiet_output.h"
#include "shell/session_failure.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {

namespace {

bool Contains(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

// A number as the countdowns print it: a blank, the digits, a blank.
std::string Spaced(int n) {
  return " " + std::to_string(n) + " ";
}

// The reason of a failed run on the screen, and why no further run is made.
constexpr std::string_view kRunFailedText = "NetMail DOS failed: ";
constexpr std::string_view kNoRetryLoginText =
    "No further attempt: the mail server refused the login (NMSETUP.EXE sets it)";
constexpr std::string_view kNoRetrySetUpText =
    "No further attempt: the e-mail client is not set up (run NMSETUP.EXE)";

void TwoEmptyLines(Console& con) {
  con.WriteLine("");
  con.WriteLine("");
}

// CheckFile for a path whose name part may be empty (no CONNECTION line leaves only the
// folder): such a path names no file, so it is reported missing with an empty name.
bool CheckNamedFile(Program& p, const std::string& path) {
  if (!FileNamePart(path).empty()) return CheckFile(p, path);
  MessageBox(p, " Search ", path, "", "", "", 1);
  MessageBox(p, " Error ", "", " Ok ", "", "", 9);
  return false;
}

// Every folder, file and GoldED setting the exchange needs; false after the boxes of the first
// one missing.
bool ChecksPass(Program& p) {
  const Settings& s = p.settings;
  for (const std::string& folder : {s.DOSMAIL, s.ARCHIVE, s.SENT, s.NETMAIL,
                                    s.DOSMAIL + s.MailOutbox, s.DOSMAIL + s.MailInbox, s.FILES}) {
    if (!CheckDir(p, folder)) return false;
  }
  const std::string& w = s.WorkFolder;
  for (const std::string& file :
       {s.DOSMAIL + "dummy.cfg", w + "koi_dos.com", w + "dos_koi.com", w + "win_dos.com",
        w + "ravno.com", w + "mime64.exe", s.DOSMAIL + s.ConnectionScript}) {
    if (!CheckNamedFile(p, file)) return false;
  }
  for (auto [name, value] : {std::pair{"USERNAME", &s.USERNAME}, {"ADDRESS", &s.ADDRESS}}) {
    if (value->empty()) {
      MessageBox(p, " Search ", s.GEDCONFIG, "", "", "", 1);
      MessageBox(p, " Error ", name, " Ok ", "", "", 11);
      return false;
    }
  }
  return true;
}

// True when the marker file asks for it and an environment entry shows Windows.
bool UnderWindows(Program& p) {
  if (!p.fs.IsFile(p.settings.WorkFolder + "windows.txt")) return false;
  for (int n = 1;; ++n) {
    std::string entry = p.env.Entry(n);
    if (entry.empty()) return false;
    for (char& c : entry) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view word : {"windir", "winnt", "win95", "winbootdir"}) {
      if (Contains(entry, word)) return true;
    }
  }
}

// The refusal when another exchange holds the lock: a box like the file errors, waiting to be
// closed.
void ShowBusy(Program& p) {
  Console& con = p.console;
  con.DiscardKeys();
  const int v = (p.ScreenRows - 25) / 2;
  DrawBox(con, 10 + v, 26, 16 + v, 54, 0x4F, 10);
  DrawBox(con, 11 + v, 29, 15 + v, 51, 0x4F, 2);
  PutText(con, 11 + v, 38, " Error ", 0x4F);
  PutText(con, 12 + v, 30, "Mail exchange running", 0x4F);
  PutText(con, 13 + v, 32, "in another POSTRIX", 0x4F);
  PutText(con, 14 + v, 39, " Ok ", 0x70);
  // Without a terminal nothing waits; the unattended run's exit status line (status 4) says
  // it, once.
  WaitForCloseKey(p);
}

// How long a run of the connection batch file may take before it is stopped and counts as a
// failed run: the seconds in the environment's POSTRIX_CLIENT_LIMIT, two hours without it.
// The client's programs have deadlines of their own; this one catches a batch file of the
// user's that hangs (a dial-up command waiting for ever), which would hold the exchange's lock
// and refuse every later exchange.
int ClientTimeLimit(const Program& p) {
  constexpr std::string_view kName = "POSTRIX_CLIENT_LIMIT=";
  for (int n = 1; n <= p.env.Count(); ++n) {
    const std::string entry = p.env.Entry(n);
    if (entry.rfind(kName, 0) != 0) continue;
    const int seconds = std::atoi(entry.c_str() + kName.size());
    if (seconds > 0) return seconds;
  }
  return 2 * 60 * 60;
}

// One run of the connection batch file in the e-mail client's folder; the command runner hands
// the terminal over and repaints the screen afterwards. The program folder is the current
// folder again afterwards, whatever the batch file did. False when it ran past its time limit
// and was stopped.
bool RunConnectionScript(Program& p) {
  bool finished = true;
  const std::string& dosmail = p.settings.DOSMAIL;
  const std::string home = p.fs.CurrentDir();
  try {
    p.fs.ChangeDir(dosmail.substr(0, dosmail.size() - 1));
    // In a quiet run the batch file's progress lines stay in its own log (email.log); the
    // exchange says why a run failed. Its error output is not taken.
    finished = p.runner.RunWithin(p.settings.ConnectionScript + (QuietRun(p) ? " >nul" : ""),
                                  ClientTimeLimit(p));
  } catch (const Failure&) {
    // The folder went away after the checks: nothing ran; error.tmp decides as always.
  }
  p.fs.ChangeDir(home);
  return finished;
}

// Removes the export list once its work is done. A list that stays is finished again by the
// next exchange (its rows then find their messages filed), so it is said, not fatal.
void RemoveFinishedList(Program& p, ExchangeLog& log) {
  try {
    RemoveExportList(p);
  } catch (const Failure&) {
    const std::string line = "Warning: can't delete work\\" + std::string(kExportListFile);
    p.console.WriteLine(line);
    log.WriteLine(line);
  }
}

// The delivery check with its judgement saved first: killed while it deletes the mail files of
// messages not sent, the next exchange still knows them for not sent. The outbox is listed
// once for all of it. Answers where each message filed as sent lies now.
std::vector<std::string> JudgeAndCheckDelivery(Program& p, const ExportList& list,
                                               ExchangeLog& log) {
  OutboxListing outbox(p);
  std::vector<std::string> delivered;
  if (!list.empty()) {
    const ExportList judged = JudgeDelivery(list, outbox);
    try {
      SaveExportList(p, judged);
    } catch (const Failure&) {
      p.console.WriteLine("Warning: can't save work\\" + std::string(kExportListFile));
    }
    delivered = CheckDelivery(p, judged, log, outbox);
  }
  FileLeftNotices(p, log, outbox);
  return delivered;
}

// The outbox's files, as the snapshot before a scan keeps them.
std::vector<std::string> OutboxFiles(Program& p) {
  return p.fs.List(p.settings.DOSMAIL + p.settings.MailOutbox + "*");
}

// An exchange killed during its outgoing scan: the mail files it wrote went to no list, and
// their messages are still marked for sending, so the scan below exports them again. Taking
// them out now keeps the e-mail client from sending them twice.
void UndoInterruptedExport(Program& p, const std::vector<std::string>& before) {
  const std::string outbox = p.settings.DOSMAIL + p.settings.MailOutbox;
  int removed = 0;
  std::vector<std::string> failed;
  for (const std::string& name : OutboxFiles(p)) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    try {
      p.fs.Delete(outbox + name);
      ++removed;
    } catch (const Failure&) {
      // Said below: the client would send it with the new export.
      failed.push_back(outbox + name);
    }
  }
  ExchangeLog log(p);
  for (const std::string& path : failed) {
    const std::string line = "Warning: can't delete " + path;
    p.console.WriteLine(line);
    log.WriteLine(line);
  }
  const std::string line = "Export of the interrupted exchange undone: " + std::to_string(removed) +
                           " file(s) removed from the outbox";
  p.console.WriteLine(line);
  log.WriteLine(line);
  log.Close();
}

// Finishes what an exchange that ended early left (its list still on disk): the delivery check
// of its export list, or the undoing of an export that never got its list.
void FinishInterruptedExchange(Program& p) {
  ExportList pending;
  std::vector<std::string> outbox_before;
  try {
    if (LoadOutboxBeforeScan(p, outbox_before)) {
      UndoInterruptedExport(p, outbox_before);
    } else if (LoadExportList(p, pending)) {
      ExchangeLog log(p);
      p.console.WriteLine("Delivery check of the interrupted exchange...");
      log.WriteLine("Delivery check of the interrupted exchange...");
      JudgeAndCheckDelivery(p, pending, log);
      log.Close();
    } else {
      return;
    }
  } catch (const Failure&) {
    return;  // unreadable: left for the next exchange
  }
  ExchangeLog log(p);
  RemoveFinishedList(p, log);
  log.Close();
  p.console.WriteLine("");
}

// A failed run of the e-mail client and its reason.
struct FailedRun {
  int run;
  std::string reason;
};

// The reasons of the failed runs, after the loop's log line: runs in a row that failed for the
// same reason on one line, so that 99 runs against a server that is down make one line.
void LogFailedRuns(ExchangeLog& log, const std::vector<FailedRun>& failed) {
  for (std::size_t i = 0; i < failed.size();) {
    std::size_t j = i;
    while (j + 1 < failed.size() && failed[j + 1].reason == failed[i].reason) ++j;
    const std::string runs =
        i == j ? "run " + std::to_string(failed[i].run)
               : "runs " + std::to_string(failed[i].run) + "-" + std::to_string(failed[j].run);
    log.WriteLine("NetMail DOS " + runs + " failed: " + failed[i].reason);
    i = j + 1;
  }
}

// A text as screen lines of at most 79 characters, broken at blanks where it can be; the lines
// after the first begin with two blanks. (A line of 80 would make the teletype wrap it, and
// without a terminal each part would then print as a line of its own.)
std::vector<std::string> ScreenLines(const std::string& text) {
  constexpr std::size_t kWidth = 79;
  std::vector<std::string> lines;
  std::string rest = text;
  std::string lead;
  while (lead.size() + rest.size() > kWidth) {
    const std::size_t room = kWidth - lead.size();
    std::size_t cut = rest.rfind(' ', room);
    if (cut == std::string::npos || cut == 0) cut = room;
    lines.push_back(lead + rest.substr(0, cut));
    rest = rest.substr(cut);
    rest.erase(0, rest.find_first_not_of(' '));
    lead = "  ";
  }
  lines.push_back(lead + rest);
  return lines;
}

// Whom a sent netmail went to, for its quiet line: the first address given the gateway way
// (a "To:" line at the top of the text, else a To kludge), since the To name of such a
// netmail is only the gateway's ("UUCP"); otherwise the To name.
std::string SentTo(Program& p, const std::string& path, const MsgHeader& h) {
  const std::string address = FirstGatewayWayAddress(MsgBodyLines(p, path));
  return address.empty() ? MsgFieldText(h.toUserName) : address;
}

// In a quiet run, one line per stored message: "Sent to NAME: SUBJECT" or "Received from
// NAME: SUBJECT" (quiet_output.h).
void SayMessages(Program& p, const std::vector<std::string>& paths, bool sent) {
  for (const std::string& path : paths) {
    std::string line;
    try {
      const MsgHeader h = ReadMsgHeader(p, path);
      line =
          sent ? "Sent to " + SentTo(p, path, h) : "Received from " + MsgFieldText(h.fromUserName);
      line += ": " + MsgFieldText(h.subject);
    } catch (const Failure&) {
      line = (sent ? "Sent to someone: " : "Received from someone: ") + path +
             " (can't read its header)";
    }
    BlankControlChars(line);
    for (const std::string& part : ScreenLines(line)) p.console.WriteLine(part);
  }
}

// The messages in NETMAIL numbered above `base`: those the incoming scan has just made.
std::vector<std::string> MessagesAbove(Program& p, long long base) {
  std::vector<std::string> names, out;
  ListFilesByNumber(p, p.settings.NETMAIL + "*.msg", names);
  for (const std::string& name : names) {
    if (FileNumber(name) > base) out.push_back(p.settings.NETMAIL + name);
  }
  return out;
}

}  // namespace

NetMailResult RunNetMailLoop(Program& p, ExchangeLog& log) {
  Console& con = p.console;
  const std::string error_file = p.settings.DOSMAIL + "error.tmp";
  log.Write("Running NetMail DOS... ");
  NetMailResult result;
  int& attempts = result.runs;
  std::vector<FailedRun> failed;
  bool first_pass = true;
  auto end = [&](const std::string& how) {
    log.WriteLine(how + " (" + std::to_string(attempts) + ")");
    LogFailedRuns(log, failed);
    result.failed_runs = static_cast<int>(failed.size());
    return result;
  };
  auto give_up = [&] {
    TwoEmptyLines(con);
    return end("Failed");
  };
  for (;;) {
    con.DiscardKeys();
    if (first_pass) {
      con.Write("Connection to ISP after");
      for (int n = 3; n >= 0; --n) {
        if (con.KeyWaiting()) return give_up();
        con.SetCursor(con.CursorRow(), 24);
        con.Write(Spaced(n) + "sec ");
        PauseForReader(p.clock, con);
      }
      TwoEmptyLines(con);
      first_pass = false;
    }
    if (++attempts >= 100) return give_up();
    const bool finished = RunConnectionScript(p);
    con.WriteLine("");
    if (finished && !p.fs.IsFile(error_file)) {
      result.ok = true;
      return end("OK");
    }
    const SessionFailure why = finished ? ReadSessionFailure(p)
                                        : SessionFailure{SessionFailure::Kind::kRetry,
                                                         "the e-mail client ran longer than " +
                                                             std::to_string(ClientTimeLimit(p)) +
                                                             " seconds and was stopped"};
    failed.push_back({attempts, why.reason});
    result.stopped_by = why.kind;
    for (const std::string& line : ScreenLines(std::string(kRunFailedText) + why.reason))
      con.WriteLine(line);
    if (why.kind != SessionFailure::Kind::kRetry) {
      con.WriteLine(why.kind == SessionFailure::Kind::kLoginRefused ? kNoRetryLoginText
                                                                    : kNoRetrySetUpText);
      return give_up();
    }
    for (int n = 9; n >= 0; --n) {
      if (con.KeyWaiting()) return give_up();
      con.SetCursor(con.CursorRow(), 1);
      con.Write("Retry (" + std::to_string(attempts) + ") at" + Spaced(n) + "sec ");
      p.clock.WaitSecond(con);
    }
    TwoEmptyLines(con);
  }
}

ExchangeOutcome RunMailExchange(Program& p) {
  ExchangeLock lock(p);
  if (lock.state() == ExchangeLock::State::kBusy) {
    ShowBusy(p);
    return ExchangeOutcome::kBusy;
  }
  LoadConfiguration(p);
  // From the menu a postrix.cfg with wrong lines has been reported; nothing is guessed.
  if (!p.ConfigurationProblems.empty() || !ChecksPass(p)) return ExchangeOutcome::kRefused;
  if (UnderWindows(p)) {
    p.console.Beep();
    p.console.Notice("the mail exchange does not run under Windows (work\\windows.txt is present)");
    return ExchangeOutcome::kRefused;
  }

  Console& con = p.console;
  std::string screen(4004, '\0');
  SaveRegion(con, 1, 1, 25, 80, screen);
  con.SetColors(11, 1);
  con.ClearScreen();

  FinishInterruptedExchange(p);
  {
    // Notices of an earlier session that no check took would be taken for the new mails of
    // their numbers.
    ExchangeLog log(p);
    OutboxListing outbox(p);
    FileLeftNotices(p, log, outbox);
    log.Close();
  }

  // The file in the work folder says, at every moment, what a killed exchange leaves to
  // finish: the outbox as it was while the scan runs, the export list from then on.
  auto save = [&](auto&& write) {
    try {
      write();
    } catch (const Failure&) {
      con.WriteLine("Warning: can't save work\\" + std::string(kExportListFile));
    }
  };
  save([&] { SaveOutboxBeforeScan(p, OutboxFiles(p)); });
  ExportList list;
  ScanOutgoing(p, list);
  save([&] { list.empty() ? RemoveExportList(p) : SaveExportList(p, list); });

  ExchangeLog log(p);
  NetMailResult client;
  if (!Contains(p.CommandLine, "CHECK")) client = RunNetMailLoop(p, log);
  con.DiscardKeys();
  const std::vector<std::string> delivered = JudgeAndCheckDelivery(p, list, log);
  con.WriteLine("");
  RemoveFinishedList(p, log);
  log.Close();

  const bool quiet = QuietRun(p);
  if (quiet) SayMessages(p, delivered, true);
  const long long before_import =
      quiet ? NextNumberAfter(p, p.settings.NETMAIL + "*.msg").base() : 0;
  const int setAside = TossIncoming(p);
  if (quiet) SayMessages(p, MessagesAbove(p, before_import), false);
  RestoreRegion(con, 1, 1, screen);
  switch (client.stopped_by) {
    case SessionFailure::Kind::kLoginRefused:
      return ExchangeOutcome::kLoginRefused;
    case SessionFailure::Kind::kNotSetUp:
      return ExchangeOutcome::kNotSetUp;
    case SessionFailure::Kind::kRetry:
      break;
  }
  return setAside > 0 ? ExchangeOutcome::kSetAside : ExchangeOutcome::kRan;
}

}  // namespace postrix
