// The incoming scan: received e-mail files into netmail messages, sources into ARCHIVE.
//
// Nothing lost, nothing doubled. A mail is done in three steps: its message is renamed into
// NETMAIL whole (ImportMail), its source moves to ARCHIVE, its ".wrk" companion follows. A
// run killed between the first two steps would leave the message and the source both in place,
// and the next run would import the mail again. So before each import the scan writes what it
// is about to do into the journal WorkFolder + "TOSS.JNL" (source, message, archive and
// companion paths), and removes it once the companion has moved. The next scan first finishes
// what a journal describes: a message that exists means the mail was imported, and its source
// (and companion) are moved on; no message means the mail was not imported, and its source
// stays in the inbox to be imported again. Either way every mail ends up imported exactly once
// or still waiting in the inbox. A leftover temporary message (IMPORT.$$$) is deleted.
#include "incoming/incoming_scan.h"

#include <optional>

#include "incoming/import_mail.h"
#include "netmail/msg_numbers.h"
#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {
namespace {

// "pаcket" is written with the Cyrillic small a (0xA0), as the program always showed it.
constexpr std::string_view kNotFound =
    "Incoming p\xA0"
    "cket(s) not found...";
constexpr std::string_view kTossingTail =
    " incoming p\xA0"
    "cket(s)...";

std::string EightDigits(long long number) {
  const std::string text = "0000000" + std::to_string(number);
  return text.substr(text.size() - 8);
}

// The paths of one mail in hand; also what the journal records.
struct TossStep {
  std::string source, message, archive, companion, companionArchive;
};

std::string JournalPath(const Program& p) {
  return p.settings.WorkFolder + "TOSS.JNL";
}

void WriteJournal(Program& p, const TossStep& step) {
  const std::string path = JournalPath(p);
  const std::string temp = p.settings.WorkFolder + "TOSS.JN$";
  TextWriter w = p.fs.CreateText(temp);
  for (const std::string* line :
       {&step.source, &step.message, &step.archive, &step.companion, &step.companionArchive}) {
    w.WriteLine(*line);
  }
  w.Close();
  if (p.fs.IsFile(path)) p.fs.Delete(path);
  p.fs.Rename(temp, path);
}

void DeleteIfFile(Program& p, const std::string& path) {
  if (p.fs.IsFile(path)) p.fs.Delete(path);
}

// The companion goes to its archive name; when an older companion already holds that name
// (the archive numbering looks only at "*.txt"), to the first free of ".wr1" to ".wr9" beside
// it, and when all are taken it stays where it is.
void MoveCompanion(Program& p, const TossStep& step) {
  if (!p.fs.IsFile(step.companion)) return;
  std::string target = step.companionArchive;
  for (char digit = '1'; p.fs.Exists(target) && digit <= '9'; ++digit) {
    target = step.companionArchive.substr(0, step.companionArchive.size() - 1) + digit;
  }
  if (!p.fs.Exists(target)) p.fs.Rename(step.companion, target);
}

// Moves a converted source into ARCHIVE; when its archive name has been taken since the
// journal was written, under the next free number.
void ArchiveSource(Program& p, TossStep& step) {
  if (p.fs.Exists(step.archive)) {
    const NextNumberAfter archiveNumber(p, p.settings.ARCHIVE + "*.txt");
    const std::string number = EightDigits(archiveNumber(1));
    step.archive = p.settings.ARCHIVE + number + ".txt";
    step.companionArchive = p.settings.ARCHIVE + number + ".wrk";
  }
  p.fs.Rename(step.source, step.archive);
}

// Finishes the mail that a killed run left in hand (see the top of this file).
void FinishJournal(Program& p) {
  const std::string path = JournalPath(p);
  DeleteIfFile(p, p.settings.WorkFolder + "TOSS.JN$");
  DeleteIfFile(p, ImportTempPath(p.settings.NETMAIL));
  if (!p.fs.IsFile(path)) return;
  TextReader r = p.fs.OpenText(path);
  TossStep step;
  for (std::string* line :
       {&step.source, &step.message, &step.archive, &step.companion, &step.companionArchive}) {
    if (r.Eof()) break;
    *line = r.ReadLine();
  }
  if (!step.source.empty() && !step.message.empty() && p.fs.IsFile(step.message)) {
    if (p.fs.IsFile(step.source)) ArchiveSource(p, step);
    MoveCompanion(p, step);
  }
  p.fs.Delete(path);
}

}  // namespace

void TossIncoming(Program& p) {
  const Settings& s = p.settings;
  Console& con = p.console;
  std::optional<TextWriter> log;
  // The mail in hand: its message is deleted by the trap only when this run made it and the
  // source has not yet moved to ARCHIVE (then the mail stays in the inbox, whole, for the
  // next scan).
  std::string madeMessage;

  try {
    log.emplace(p.fs.AppendText(s.LOGFILE));
    FinishJournal(p);

    std::vector<std::string> names;
    const int count = ListFilesByNumber(p, s.DOSMAIL + s.MailInbox + "*.txt", names);
    if (count == 0) {
      con.WriteLine(kNotFound);
      log->WriteLine(kNotFound);
    } else {
      const std::string tossing = "Tossing " + std::to_string(count) + std::string(kTossingTail);
      con.WriteLine(tossing);
      con.WriteLine("");
      log->WriteLine(tossing);
      const NextNumberAfter archiveNumber(p, s.ARCHIVE + "*.txt");
      const NextNumberAfter messageNumber(p, s.NETMAIL + "*.msg");

      for (int k = 1; k <= count; ++k) {
        const std::string& name = names[static_cast<std::size_t>(k - 1)];
        const std::string number = std::to_string(messageNumber(k));
        const std::string archive = EightDigits(archiveNumber(k));
        const int dot = Instr(1, name, ".TXT");
        TossStep step{s.DOSMAIL + s.MailInbox + name, s.NETMAIL + number + ".msg",
                      s.ARCHIVE + archive + ".txt",
                      s.DOSMAIL + s.MailInbox + Mid(name, 1, dot) + "wrk",
                      s.ARCHIVE + archive + ".wrk"};

        con.SetCursor(con.CursorRow(), 1);
        const std::string convert = "Convert " + name + " to " + number + ".MSG" + "... ";
        con.Write(convert);
        log->Write(convert);

        // A message of that number made by someone else since the listing is never taken
        // for this mail's (ImportMail refuses to replace it, and the journal would be wrong).
        const bool fresh = !p.fs.Exists(step.message);
        if (fresh) WriteJournal(p, step);
        ImportMail(p, step.source, step.message);
        if (fresh) madeMessage = step.message;

        const char* word = "Failed";
        if (p.fs.IsFile(step.source) && p.fs.IsFile(step.message)) {
          p.fs.Rename(step.source, step.archive);
          word = "OK";
        }
        madeMessage.clear();
        con.WriteLine(word);
        log->WriteLine(word);
        MoveCompanion(p, step);
        DeleteIfFile(p, JournalPath(p));
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (p.clock.WaitSecond(con)) break;
    }
    con.WriteLine("");
    log->Close();
    log.reset();
  } catch (const Failure&) {
    con.WriteLine("Failed");
    // The trap itself must not fail: what cannot be written or removed here stays as it is,
    // and the next scan's journal check finishes it.
    try {
      if (log) {
        log->WriteLine("Failed");
        log->Close();
      }
    } catch (const Failure&) {
    }
    try {
      DeleteIfFile(p, ImportTempPath(s.NETMAIL));
    } catch (const Failure&) {
    }
    try {
      // The journal goes only once the message is gone: a message that stays keeps the
      // journal, and the next scan then archives its source instead of importing it again.
      if (!madeMessage.empty()) DeleteIfFile(p, madeMessage);
      DeleteIfFile(p, JournalPath(p));
    } catch (const Failure&) {
    }
    p.clock.WaitSecond(con);
  }
}

}  // namespace postrix
