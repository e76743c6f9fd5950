// The export of any stored message (kludges, attached-file lists, subjects) into a mail and
// its envelope, in address-book and kludge mode: never a crash, nothing written outside the
// outbox and work\, and an envelope, when one is written, names one bare mailbox.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "netmail/export_message.h"
#include "netmail/mailbox.h"
#include "platform/error.h"
#include "platform/memory_files.h"

namespace {

using namespace postrix;

// One program folder for each mode of the address book (its file in work\ or not), both made
// before the first input: an input only chooses one. Making and removing the book between
// inputs would change work\ on the disk, and the file layer would then forget what it had
// learnt of that folder (its names, the tools found there) and learn it again, a different
// amount each time: libFuzzer, seeing an input end with more allocations than it freed, runs
// it again to look for a leak.
struct ExportProgram {
  explicit ExportProgram(bool book) {
    f.InstallTools();
    for (const char* d : {"netmail", "nmail/out", "files", "sent"}) f.dir.MakeDir(d);
    f.dir.Write("files/A.ZIP", std::string("PK\3\4 attached file\r\n\0\xff", 22));
    f.dir.Write("files/B.TXT", "text\r\n");
    if (book) f.dir.Write("work/address.lst", "Ivan Petrov <ivan@example.ru> 2:5020/1\r\n");
    // The message is read at byte positions, which a held file does not give: it stays on
    // the disk; the mail and its envelope stay in memory.
    f.HoldInMemory({"nmail\\out\\*.*", "work\\*.tmp"});
    Settings& s = f.p.settings;
    s.NETMAIL = "netmail\\";
    s.SENT = "sent\\";
    s.DOSMAIL = "nmail\\";
    s.MailOutbox = "out\\";
    s.USERNAME = "Vasily Pupkin";
    s.ADDRESS = "2:5020/1234.5";
    s.EmailAddress = "vasily@example.com";
    f.p.AddressList = {"Ivan Petrov <ivan@example.ru> 2:5020/1", "Olga <olga@example.org>",
                       "Bad Entry <a@x.example b@y.example>"};
    watch.Changes();  // the folders as made here
    written.Changes();
  }
  fuzz::FuzzProgram f;
  const std::string message = f.dir.Host("netmail/1.msg");
  fuzz::DiskWatch watch{{f.dir.Host(""), f.dir.Host("netmail"), f.dir.Host("files"),
                         f.dir.Host("sent"), f.dir.Host("nmail"), f.dir.Host("nmail/out")}};
  // The folder it may write in on the disk: whether it did (a tool run as a process, a file
  // too big to hold) tells whether there is anything to clear there.
  fuzz::DiskWatch written{{f.dir.Host("work")}};
  MemoryFiles& held = dynamic_cast<MemoryFiles&>(f.fs.ToolFileAccess());
};

// fuzz::ForgetHeldFiles without keeping a copy of each key per input: the keys of the files
// present are taken into texts kept from one input to the next (their memory stays), then each
// file goes as a deletion takes it.
void ForgetHeldFiles(MemoryFiles& held) {
  static std::vector<std::string> gone;
  std::size_t count = 0;
  for (const auto& [key, file] : held.files()) {
    if (!file.present) continue;
    if (count == gone.size()) gone.emplace_back();
    gone[count++] = key;
  }
  for (std::size_t i = 0; i < count; ++i) held.Gone(gone[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ExportProgram* const programs[2] = {new ExportProgram(false), new ExportProgram(true)};
  if (size == 0) return 0;
  // The first byte chooses the mode: the address book file there or not, FAKEORIGIN.
  ExportProgram& t = *programs[data[0] & 1];
  Program& p = t.f.p;
  p.settings.FAKEORIGIN = data[0] & 2;
  fuzz::WriteHostFile(t.message,
                      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  t.watch.Changes();  // the message just written
  try {
    // A refused message (no text, a recipient that is no mailbox, a missing attached file)
    // is answered, not thrown; like a failure it leaves nothing in the outbox.
    const char* const mail = "nmail\\out\\00000001.txt";
    const char* const envelope = "nmail\\out\\00000001.wrk";
    if (TryExportMessage(p, "netmail\\1.msg", mail)) {
      if (p.fs.IsFile(mail) || p.fs.IsFile(envelope)) {
        fuzz::Broken("a refused message left its mail in the outbox");
      }
    } else if (p.fs.IsFile(envelope)) {
      TextReader lines = p.fs.OpenText(envelope);
      lines.ReadLine();
      lines.ReadLine();
      const std::string recipient = lines.Eof() ? "" : lines.ReadLine();
      if (!recipient.empty() && !IsBareMailbox(recipient)) {
        fuzz::Broken("the envelope names something other than one mailbox");
      }
    }
  } catch (const Failure&) {
  }
  if (std::string changed = t.watch.Changes(); !changed.empty()) {
    fprintf(stderr, "changed on the disk:\n%s", changed.c_str());
    fuzz::Broken("the export wrote outside the outbox and work");
  }
  // Back to the folders of the first input: every file made in memory (the outbox's and
  // work\'s) goes as a deletion takes it; the folders are listed and cleared on the disk only
  // when something reached work\ there (the outbox on the disk is checked above).
  ForgetHeldFiles(t.held);
  if (!t.written.Changes().empty()) {
    p.fs.DeleteMatching("nmail\\out\\*.*");
    p.fs.DeleteMatching("work\\*.tmp");
    t.written.Changes();  // the clearing itself
  }
  return 0;
}
