// The incoming scan: received e-mail files into netmail messages, sources into ARCHIVE.
//
// Nothing lost, nothing doubled, and one flush to the disk for a whole batch of mails. The mails
// are taken in batches of kBatchSize, the last ones in smaller batches (BatchMails). For each mail
// of a batch the scan first appends what it is about to do to the batch's journal (one step of five
// lines: the source, message, archive, companion and companion archive paths), then writes its
// message, renamed into NETMAIL whole but left for the system to write out (ImportMail without its
// own flush). At the end of the batch one flush puts every message and journal step of the batch on
// the disk; only then do the sources move to ARCHIVE, their ".wrk" companions follow, and the
// journal is deleted. A source thus never leaves the inbox before its message is on the disk.
//
// The flush runs on a thread of its own while the scan imports the next batch (it is most of
// a batch's waiting otherwise), so two batches are open at a time, each with its own journal:
// the batches take turns at WorkFolder + "TOSS.JNL" and "TOSS.JN2". When the flush is done,
// the same thread moves the batch's sources into ARCHIVE and, when nothing of the batch is left
// to do, deletes its journal (the moves and the deletion cost a look through a folder each,
// about as much as a mail's own message, so they are no longer the scan's to wait for). At the
// end of a batch the scan waits for the thread of the batch before it, does what the thread
// left (the companions, and whatever failed there: done again the usual way, or its failure
// thrown on the scan's own thread, as it would have been thrown there), and then starts this
// batch's thread; the thread of the last batch is waited for, and what it left done, before
// the scan ends. The thread makes the flush call and those moves (prepared by the scan: each
// name found in its folder's handle) and nothing else; the scan never leaves it running.
//
// A run killed at any moment leaves the journals, and the next scan first finishes what they
// describe, one journal after the other (their steps name different mails). A step cut short by the
// kill (fewer than five whole lines) had not started its mail. For each whole step: a whole message
// means the mail was imported, and its source (and companion) move on; no message means it was not,
// and its source stays in the inbox to be imported again. A message that is not whole (what a power
// loss can leave of a file renamed before its bytes reached the disk: empty or cut) is deleted, and
// its mail imported again. A leftover temporary message (IMPORT.$$$) is deleted.
//
// A step is journalled only for the mail about to be imported, so only the mail in hand can
// find its message number taken by GoldED since (a message saved after the kill, or after a
// failure that left the journal behind). GoldED's own messages are marked Local, ours never
// are: a Local message is never taken for an imported mail, nor deleted as a cut one.
#include "incoming/incoming_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "incoming/failed_mail.h"
#include "incoming/import_mail.h"
#include "incoming/mail_view.h"
#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "netmail/tool_calls.h"
#include "platform/error.h"
#include "textui/screen.h"

namespace postrix {
namespace {

// Mails imported between two flushes. One flush writes out everything waiting on the whole file
// system, and costs a few milliseconds to tens on a busy disk; spread over 128 mails it is a
// small part of their import (at 64 it was still a clear one), while a kill or a failure
// leaves at most two batches' steps for the next scan to finish, each a file check or two.
constexpr int kBatchSize = 128;

// How many mails the batch that starts with `left` mails still to import takes: half of them,
// kBatchSize at most, and all of the last 40. The scan's end waits for the flush and the moves
// of its last batch, and for what is left of those of the batch before it. They take about
// half as long per mail as the import itself, so with each batch of the end half as large as
// the one before it, the one before it is done while it is imported, and the end waits for
// the flush of a few dozen mails instead of a whole batch's (a few milliseconds), for two or
// three more flushes per scan.
int BatchMails(int left) {
  constexpr int kLastMails = 40;
  if (left <= kLastMails) return left;
  return std::min(kBatchSize, (left + 1) / 2);
}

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

// The paths of one mail; also one step of the journal, a line each, in this order.
struct TossStep {
  std::string source, message, archive, companion, companionArchive;
};
constexpr std::array<std::string TossStep::*, 5> kStepLines = {
    &TossStep::source, &TossStep::message, &TossStep::archive, &TossStep::companion,
    &TossStep::companionArchive};

// The journalled mails of one batch, in order.
struct Batch {
  struct Entry {
    TossStep step;
    bool imported = false;  // its message is ours and whole; its source is to be archived
    // This run has seen the source in the inbox (it has just read it) and has not moved it:
    // the end of the batch need not look for it. False for a step read from the journal.
    bool sourceHere = false;
    // The inbox held no companion of the mail when this run listed it (a step read from the
    // journal looks for one).
    bool noCompanion = false;
    // Its source has been moved into ARCHIVE (by the thread of the batch's flush).
    bool archived = false;
  };
  std::vector<Entry> entries;
  // False while the entries do not yet stand for the journal on disk (the next scan reads it):
  // the journal must then stay as it is.
  bool known = true;
  // The batch's journal (the name in WorkFolder), held open from the batch's first step to
  // the batch's end, and its size so far.
  std::string journalName = "TOSS.JNL";
  std::optional<BinaryFile> journal;
  std::uint64_t journalSize = 0;
  // The thread of the batch's flush has deleted the journal.
  bool journalGone = false;
};

// The two journals the batches take turns at.
constexpr std::array<const char*, 2> kJournalNames = {"TOSS.JNL", "TOSS.JN2"};

std::string JournalPath(const Program& p, const Batch& batch) {
  return p.settings.WorkFolder + batch.journalName;
}

// What follows a batch's flush on its thread (see the top of this file): the moves of the
// sources of the batch's imported mails that this run has in hand, in order (each with the
// index of its entry), until one fails; then the deletion of the journal, when every imported
// mail of the batch is among them and none has a companion to move.
struct BatchMoves {
  std::vector<std::pair<std::size_t, PreparedMove>> sources;
  std::optional<PreparedMove> journal;
  // Written by the thread: how many sources it moved, the failure that stopped it (errno, 0 for
  // none) and whether the fault plan made it; whether the journal went, and its failure.
  std::size_t moved = 0;
  int err = 0;
  bool injected = false;
  bool journalGone = false;
  int journalErr = 0;
  bool journalInjected = false;

  void Run() noexcept {
    for (; moved < sources.size(); ++moved) {
      if ((err = sources[moved].second.Run(injected)) != 0) return;
    }
    if (journal) {
      journalErr = journal->Run(journalInjected);
      journalGone = journalErr == 0;
    }
  }
};

// The moves that may follow the flush of `batch` (see BatchMoves).
BatchMoves PrepareMoves(Program& p, const Batch& batch) {
  BatchMoves moves;
  bool all = true;  // every imported mail's source is moved there, and no companion is left
  for (std::size_t i = 0; i < batch.entries.size(); ++i) {
    const Batch::Entry& e = batch.entries[i];
    if (!e.imported) continue;
    std::optional<PreparedMove> move;
    if (e.sourceHere && !e.archived) move = p.fs.PrepareMove(e.step.source, e.step.archive);
    if (move) moves.sources.emplace_back(i, std::move(*move));
    all = all && move && e.noCompanion;
  }
  if (all) moves.journal = p.fs.PrepareDelete(JournalPath(p, batch));
  return moves;
}

// The flush of one batch, run on a thread of its own, and the moves that follow it there. The
// thread only runs the FolderFlush and the BatchMoves and keeps their answers; it is joined
// before the answers are looked at, and at the latest when this object goes (a failure leaving
// the scan included).
class BackgroundFlush {
 public:
  BackgroundFlush() = default;
  BackgroundFlush(const BackgroundFlush&) = delete;
  BackgroundFlush& operator=(const BackgroundFlush&) = delete;
  ~BackgroundFlush() { Join(); }

  // A system that cannot start a thread now has the flush and the moves run here, at once.
  void Start(FolderFlush flush, BatchMoves moves) {
    flush_.emplace(std::move(flush));
    moves_ = std::move(moves);
    err_ = 0;
    const auto run = [this] {
      err_ = flush_->Run();
      if (err_ == 0) moves_.Run();  // nothing moves before its message is on the disk
    };
    try {
      thread_ = std::thread(run);
    } catch (const std::system_error&) {
      run();
    }
  }
  // Waits for the flush started last (if any) and its moves, and marks in `batch` (the batch
  // it was started for) what they did; throws the flush's failure as FlushToDisk does, and a
  // move's failure that the fault plan made as the move itself would have. A move's other
  // failure is left for MoveSources to do again.
  void Wait(Batch& batch) {
    Join();
    if (!flush_) return;
    const FolderFlush flush = std::move(*flush_);
    flush_.reset();
    if (err_ != 0) flush.Fail(err_);
    if (const PreparedMove* failed = Mark(batch)) failed->Fail(moves_.err);
    if (moves_.journal && moves_.journalInjected) moves_.journal->Fail(moves_.journalErr);
  }
  // Waits for the flush, whatever its answer, and marks in `batch` what its moves did.
  void Abandon(Batch& batch) noexcept {
    Join();
    if (flush_ && err_ == 0) Mark(batch);
    flush_.reset();
  }

 private:
  void Join() noexcept {
    if (thread_.joinable()) thread_.join();
  }
  // Marks the moves done in `batch`; answers the move whose failure the fault plan made.
  const PreparedMove* Mark(Batch& batch) noexcept {
    for (std::size_t k = 0; k < moves_.moved; ++k) {
      Batch::Entry& e = batch.entries[moves_.sources[k].first];
      e.archived = true;
      e.sourceHere = false;
    }
    batch.journalGone = moves_.journalGone;
    if (moves_.err == 0 || !moves_.injected) return nullptr;
    // As a failed rename of MoveSources: the source is looked for again.
    batch.entries[moves_.sources[moves_.moved].first].sourceHere = false;
    return &moves_.sources[moves_.moved].second;
  }

  std::optional<FolderFlush> flush_;
  BatchMoves moves_;  // written by the thread, read only after it is joined
  int err_ = 0;       // the same
  std::thread thread_;
};

// The batch being imported and the batch before it, whose flush may be running.
struct Batches {
  Batches() { flushing.journalName = kJournalNames[1]; }  // current is in TOSS.JNL first
  Batch current;
  Batch flushing;
  BackgroundFlush flush;
};

// Appends one step to the journal, before its mail is imported: one write of its five lines,
// which the next scan finds whatever becomes of this process after it (the disk has them
// with the batch's flush, before any source moves). The batch's first step creates the
// journal and keeps it open for the later ones.
void AppendStep(Program& p, Batch& batch, const TossStep& step) {
  if (!batch.journal) {
    batch.journal.emplace(p.fs.OpenBinary(JournalPath(p, batch)));
    batch.journalSize = batch.journal->Size();
  }
  std::string lines;
  for (std::string TossStep::*line : kStepLines) lines += step.*line + "\r\n";
  batch.journal->Write(batch.journalSize, lines);
  batch.journalSize += lines.size();
}

// The whole steps of the journal. A step ends with the line end of its fifth line: what a kill
// cut short (a step of fewer lines, a last line without its CR LF) is no step. A NUL ends the
// journal too: a power loss can leave zeros where the last bytes were to be.
std::vector<TossStep> ReadJournal(Program& p, const Batch& batch) {
  const std::string data = p.fs.ReadAll(JournalPath(p, batch));
  std::vector<TossStep> steps;
  TossStep step;
  std::size_t line = 0, pos = 0;
  for (std::size_t end; (end = data.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    const std::string_view text = std::string_view(data).substr(pos, end - pos);
    if (text.find('\0') != std::string_view::npos) break;
    step.*kStepLines[line] = text;
    if (++line == kStepLines.size()) {
      if (!step.source.empty() && !step.message.empty()) steps.push_back(step);
      line = 0;
    }
  }
  return steps;
}

void DeleteIfFile(Program& p, const std::string& path) {
  if (p.fs.IsFile(path)) p.fs.Delete(path);
}

enum class Found { kNone, kWhole, kCut, kLocal, kNotice };

// What stands at a journalled message path. Every message the import writes is a header and
// lines ended by CR LF, the origin line last, and is never Local; what a power loss leaves of
// one not yet written out is empty, cut short, or ends in zeros. A Local message is GoldED's.
// A notice of a mail set aside (written whole and flushed before the mail moves) stands where
// the mail's message would have.
Found FindMessage(Program& p, const std::string& path) {
  if (!p.fs.IsFile(path)) return Found::kNone;
  const std::string bytes = p.fs.ReadAll(path);
  if (bytes.size() <= kMsgHeaderSize) return Found::kCut;
  if (DecodeMsgHeader(bytes).attribute & kAttrLocal) return Found::kLocal;
  if (!bytes.ends_with("\r\n")) return Found::kCut;
  return IsSetAsideNotice(bytes) ? Found::kNotice : Found::kWhole;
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
// scan numbered it (the rename never replaces a file: it fails with 58), under the next free
// number.
void ArchiveSource(Program& p, TossStep& step) {
  try {
    p.fs.Rename(step.source, step.archive);
    return;
  } catch (const Failure& f) {
    if (f.code() != kErrFileExists || !p.fs.Exists(step.archive)) throw;
  }
  const NextNumberAfter archiveNumber(p, p.settings.ARCHIVE + "*.txt");
  const std::string number = EightDigits(archiveNumber(1));
  step.archive = p.settings.ARCHIVE + number + ".txt";
  step.companionArchive = p.settings.ARCHIVE + number + ".wrk";
  p.fs.Rename(step.source, step.archive);
}

bool AnyImported(const Batch& batch) {
  for (const Batch::Entry& e : batch.entries) {
    if (e.imported) return true;
  }
  return false;
}

// The end of a batch whose messages are on the disk: the sources of the imported mails (those
// still in the inbox) into ARCHIVE with their companions, then the journal goes. Done again
// after a failure, or after the thread of the batch's flush, it only does what is left.
void MoveSources(Program& p, Batch& batch) {
  for (Batch::Entry& e : batch.entries) {
    if (!e.imported) continue;
    if (!e.archived && (e.sourceHere || p.fs.IsFile(e.step.source))) {
      e.sourceHere = false;  // a failure from here on has the source looked for again
      ArchiveSource(p, e.step);
      e.archived = true;
    }
    if (!e.noCompanion) MoveCompanion(p, e.step);
  }
  batch.journal.reset();
  if (!batch.journalGone) DeleteIfFile(p, JournalPath(p, batch));
  batch.journalGone = false;
  batch.entries.clear();
}

// The end of a batch at once: its messages onto the disk, then MoveSources.
void FinishBatch(Program& p, Batch& batch) {
  if (AnyImported(batch)) p.fs.FlushToDisk(p.settings.NETMAIL);
  MoveSources(p, batch);
}

// The end of the current batch's imports (see the top of this file): the batch before it is
// finished once its flush is done, this batch's flush starts, and the next batch takes the other
// journal. The last batch is finished before this returns.
void EndBatch(Program& p, Batches& b, bool last) {
  b.flush.Wait(b.flushing);
  MoveSources(p, b.flushing);
  b.current.journal.reset();
  const bool flush = AnyImported(b.current);
  std::swap(b.current, b.flushing);
  b.current.journalName =
      b.flushing.journalName == kJournalNames[0] ? kJournalNames[1] : kJournalNames[0];
  if (flush) {
    FolderFlush folderFlush = p.fs.PrepareFlush(p.settings.NETMAIL);
    b.flush.Start(std::move(folderFlush), PrepareMoves(p, b.flushing));
  }
  if (last) {
    b.flush.Wait(b.flushing);
    MoveSources(p, b.flushing);
  }
}

// Finishes the batch of one journal (batch.journalName) that a killed run (or a failure it
// could not finish) left behind.
void FinishOneJournal(Program& p, Batch& batch) {
  if (!p.fs.IsFile(JournalPath(p, batch))) return;
  batch.known = false;
  for (TossStep& step : ReadJournal(p, batch)) {
    const Found found = FindMessage(p, step.message);
    if (found == Found::kCut) p.fs.Delete(step.message);
    // Killed between a notice and the move it announces: the move is done now.
    if (found == Found::kNotice && p.fs.IsFile(step.source)) {
      const std::size_t slash = step.source.rfind('\\');
      MoveToFailedFolder(p, step.source, step.source.substr(slash + 1));
      MoveCompanion(p, step);
    }
    batch.entries.push_back({std::move(step), found == Found::kWhole});
  }
  batch.known = true;
  FinishBatch(p, batch);
}

// Finishes the batches that a killed run (or a failure it could not finish) left behind (see
// the top of this file), a journal at a time, in `batch`.
void FinishJournal(Program& p, Batch& batch) {
  DeleteIfFile(p, p.settings.WorkFolder + "TOSS.JN$");
  DeleteIfFile(p, ImportTempPath(p.settings.NETMAIL));
  for (const char* name : kJournalNames) {
    batch.journalName = name;
    FinishOneJournal(p, batch);
  }
  batch.journalName = kJournalNames[0];
}

// New files made ahead in NETMAIL and FILES for the scan's messages and attachments
// (FileSystem::MakeFilesAhead), as many as there are mails at most, and the messages' names
// looked up ahead of them, until the scan ends.
class FilesAhead {
 public:
  FilesAhead(Program& p, int mails, const NextNumberAfter& messageNumber) : fs_(p.fs) {
    fs_.MakeFilesAhead({p.settings.NETMAIL, p.settings.FILES}, static_cast<std::size_t>(mails));
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(mails));
    for (int k = 1; k <= mails; ++k) names.push_back(std::to_string(messageNumber(k)) + ".msg");
    fs_.NamesAhead(p.settings.NETMAIL, std::move(names));
  }
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;
  ~FilesAhead() { fs_.StopFilesAhead(); }

 private:
  FileSystem& fs_;
};

// A size in whole megabytes, rounded up.
std::string Megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

}  // namespace

int TossIncoming(Program& p) {
  const Settings& s = p.settings;
  const std::uint64_t limit = MailSizeLimit(p);
  int setAside = 0;
  KeepWorkFilesInMemory(p);
  Console& con = p.console;
  std::optional<TextWriter> log;
  Batches batches;
  Batch& batch = batches.current;  // swapped with batches.flushing at each batch's end
  // The mail in hand: its message is deleted by the trap only when this run made it (then the
  // mail stays in the inbox, whole, for the next scan).
  std::string madeMessage;

  try {
    log.emplace(p.fs.AppendText(s.LOGFILE));
    FinishJournal(p, batch);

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
      // The companions the inbox holds, listed once instead of looked for mail by mail.
      std::set<std::string> companions;
      p.fs.VisitList(s.DOSMAIL + s.MailInbox + "*.wrk",
                     [&companions](std::string_view upper) { companions.emplace(upper); });
      // Whether there is an address book is the same for every mail of the scan.
      const ImportOptions options{.flush = false, .addressBook = HasAddressBook(p)};
      const FilesAhead filesAhead(p, count, messageNumber);
      int batchEnd = BatchMails(count);  // the last mail of the batch in hand
      const auto endOfBatch = [&](int k) {
        if (k != batchEnd) return;
        EndBatch(p, batches, k == count);
        batchEnd = k + BatchMails(count - k);
      };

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
        if (fresh) {
          const bool noCompanion = companions.count(Mid(name, 1, dot) + "WRK") == 0;
          batch.entries.push_back({step, false, false, noCompanion});
          AppendStep(p, batch, step);
        }
        // A mail that cannot be imported (what it holds, not the disk, failed the import)
        // or that is too big to read is set aside: `why` says why, the first line in short.
        std::vector<std::string> why;
        bool written = false;
        const std::uint64_t size = fresh ? p.fs.Size(step.source) : 0;
        if (size > limit) {
          why = {"larger than " + Megabytes(limit),
                 "The mail is " + Megabytes(size) + ", more than the " + Megabytes(limit) +
                     " a received mail may have (the limit is set by the environment "
                     "variable POSTRIX_MAIL_LIMIT, in megabytes)."};
        } else {
          try {
            written = ImportMail(p, step.source, step.message, options);
          } catch (const Failure& f) {
            // The disk's failure, or one that every mail would meet, is the trap's.
            if (!fresh || IsDiskFailure(f) || !ImportSettingsSound(s)) throw;
            why = {FailureReason(f),
                   "Reason: " + FailureReason(f) + ": " + Cp866FromUtf8(f.what())};
          } catch (const std::exception& e) {
            // A fault in reading this one mail (a reader's limit it runs into) is this mail's
            // alone as well.
            if (!fresh) throw;
            why = {"Internal error", "Reason: internal error: " + Cp866FromUtf8(e.what())};
          }
        }
        if (!why.empty()) {
          const std::string target =
              SetAsideMail(p, step.source, name, step.message,
                           std::vector<std::string>(why.begin() + 1, why.end()));
          ++setAside;
          const std::string said = "Set aside as " + target + ": " + why[0];
          con.WriteLine("Failed");
          con.WriteLine(said);
          log->WriteLine("Failed");
          log->WriteLine(said);
          con.Notice("received mail " + step.source + " could not be imported: " + said);
          MoveCompanion(p, step);
          endOfBatch(k);
          continue;
        }
        if (fresh) madeMessage = step.message;

        // The import has just read the source whole and, when it answers so, made the message.
        const bool ok = fresh && written;
        if (ok) {
          batch.entries.back().imported = true;
          batch.entries.back().sourceHere = true;
        }
        madeMessage.clear();
        con.WriteLine(ok ? "OK" : "Failed");
        log->WriteLine(ok ? "OK" : "Failed");
        // A failed mail stays in the inbox; its companion is archived all the same.
        if (!ok) MoveCompanion(p, step);
        endOfBatch(k);
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (PauseForReader(p.clock, con)) break;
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
    if (batch.known) {
      try {
        // The mail in hand stays in the inbox without a message; one that cannot be deleted
        // is whole (it was renamed into place) and is kept as the mail's, its source archived.
        if (!madeMessage.empty()) {
          try {
            DeleteIfFile(p, madeMessage);
          } catch (const Failure&) {
            batch.entries.back().imported = true;
          }
        }
        // The batch's earlier mails are imported, and so are those of the batch before it:
        // their sources go to ARCHIVE after a flush of their own (the one running is waited
        // for first, its answer aside). A journal goes only after that; when it cannot be
        // done, the next scan does it.
        batches.flush.Abandon(batches.flushing);
        FinishBatch(p, batches.flushing);
        FinishBatch(p, batch);
      } catch (const Failure&) {
      }
    }
    PauseForReader(p.clock, con);
  }
  return setAside;
}

}  // namespace postrix
