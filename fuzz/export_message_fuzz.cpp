// The export of any stored message (kludges, attached-file lists, subjects) into a mail and
// its envelope, in address-book and kludge mode: never a crash, nothing written outside the
// outbox and work\, a refused message leaving nothing in the outbox, and an envelope, when
// one is written, naming one bare mailbox.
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
  // The folders and files of the program folder, made before the watches on them.
  static bool MakeFolders(fuzz::FuzzProgram& f, bool book) {
    f.InstallTools();
    for (const char* d : {"netmail", "nmail/out", "files", "sent"}) f.dir.MakeDir(d);
    f.dir.Write("files/A.ZIP", std::string("PK\3\4 attached file\r\n\0\xff", 22));
    f.dir.Write("files/B.TXT", "text\r\n");
    if (book) f.dir.Write("work/address.lst", "Ivan Petrov <ivan@example.ru> 2:5020/1\r\n");
    return true;
  }

  explicit ExportProgram(bool book) : made(MakeFolders(f, book)) {
    // The message, the mail and its envelope are held in memory: an input writes nothing to
    // the disk.
    f.HoldInMemory({"netmail\\1.msg", "nmail\\out\\*.*", "work\\*.tmp"});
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
    message_key = held.KeyOfHost(f.dir.Host("netmail/1.msg")).value();
    mail_key = held.KeyOfHost(f.dir.Host("nmail/out/00000001.txt")).value();
    envelope_key = held.KeyOfHost(f.dir.Host("nmail/out/00000001.wrk")).value();
    watch.Changes();  // the folders as made here
  }
  fuzz::FuzzProgram f;
  const bool made;
  // The folders on the disk, the work folder among them: the export may write there (a tool
  // run as a process, a file too big to hold), which then needs clearing; anywhere else it
  // must not write at all. One watch, so that one system call a look tells both.
  fuzz::DiskWatch watch{{f.dir.Host(""), f.dir.Host("netmail"), f.dir.Host("files"),
                         f.dir.Host("sent"), f.dir.Host("nmail"), f.dir.Host("nmail/out"),
                         f.dir.Host("work")}};
  const std::string work = f.dir.Host("work") + "/";
  MemoryFiles& held = dynamic_cast<MemoryFiles&>(f.fs.ToolFileAccess());
  // The keys of the message, the mail and its envelope among the held files: the outbox is
  // held, so the export writes the mail there (a write to the disk instead is a change `watch`
  // reports); the message, held too, is looked at there after the export.
  std::string message_key, mail_key, envelope_key;  // made once the paths are held
  const HeldFile* Held(const std::string& key) {
    const HeldFile* file = held.Find(key);
    return file != nullptr && file->present ? file : nullptr;
  }
};

// The third line of a text by the line rule (TextReader's: a line ends at CR, an LF right after
// it belongs to the line end, NULs are dropped); empty when there is none. Read where the text
// is, without a copy of it.
std::string ThirdLine(std::string_view text) {
  for (int skip = 0; skip < 2 && !text.empty(); ++skip) {
    const std::size_t cr = text.find('\r');
    text.remove_prefix(cr == std::string_view::npos ? text.size() : cr + 1);
    if (cr != std::string_view::npos && text.starts_with('\n')) text.remove_prefix(1);
  }
  std::string line;
  for (char c : text.substr(0, text.find('\r'))) {
    if (c != '\0') line += c;
  }
  return line;
}

// fuzz::ForgetHeldFiles without keeping a copy of each key per input: the keys of the files
// present but `keep` are taken into texts kept from one input to the next (their memory stays),
// then each file goes as a deletion takes it. The message is kept: the next input's is written
// over its bytes, in the memory they already have.
void ForgetHeldFiles(MemoryFiles& held, const std::string& keep) {
  static std::vector<std::string> gone;
  std::size_t count = 0;
  for (const auto& [key, file] : held.files()) {
    if (!file.present || key == keep) continue;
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
  const std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  p.fs.WriteAll("netmail\\1.msg", message);
  try {
    // A refused message (no text, a recipient that is no mailbox, a missing attached file)
    // is answered, not thrown; like a failure it leaves nothing in the outbox. A mail that is
    // written has its envelope, which names one bare mailbox or none.
    if (TryExportMessage(p, "netmail\\1.msg", "nmail\\out\\00000001.txt")) {
      if (t.Held(t.mail_key) != nullptr || t.Held(t.envelope_key) != nullptr) {
        fuzz::Broken("a refused message left its mail in the outbox");
      }
    } else if (const HeldFile* envelope = t.Held(t.envelope_key);
               envelope == nullptr || t.Held(t.mail_key) == nullptr) {
      fuzz::Broken("an export that did not fail left no mail or no envelope");
    } else {
      const std::string recipient = ThirdLine(envelope->bytes);
      if (!recipient.empty() && !IsBareMailbox(recipient)) {
        fuzz::Broken("the envelope names something other than one mailbox");
      }
    }
  } catch (const Failure&) {
  }
  // What changed on the disk, a line each ("folder/name"): in work\ only, it is cleared.
  bool work_written = false;
  if (const std::string changed = t.watch.Changes(); !changed.empty()) {
    bool elsewhere = false;
    for (std::size_t at = 0; at < changed.size();) {
      elsewhere = elsewhere || changed.compare(at, t.work.size(), t.work) != 0;
      const std::size_t end = changed.find('\n', at);
      at = end == std::string::npos ? changed.size() : end + 1;
    }
    if (elsewhere) {
      fprintf(stderr, "changed on the disk:\n%s", changed.c_str());
      fuzz::Broken("the export wrote outside the outbox and work");
    }
    work_written = true;
  }
  // The export only reads the message: it is still held as written (written out to the disk,
  // it would have been a change in netmail\ that the look above reports).
  if (const HeldFile* kept = t.Held(t.message_key); kept == nullptr || kept->bytes != message) {
    fuzz::Broken("the export changed or removed the message");
  }
  // Back to the folders of the first input: every file made in memory (the outbox's and
  // work\'s) goes as a deletion takes it; the folders are listed and cleared on the disk only
  // when something reached work\ there (the outbox on the disk is checked above).
  ForgetHeldFiles(t.held, t.message_key);
  if (work_written) {
    p.fs.DeleteMatching("nmail\\out\\*.*");
    p.fs.DeleteMatching("work\\*.tmp");
    t.watch.Changes();  // the clearing itself
  }
  return 0;
}
