// The import of one received mail from any bytes, in a scratch program folder with the real
// tools: never a crash, and nothing written outside FILES, NETMAIL, ARCHIVE and work\.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "incoming/import_mail.h"
#include "platform/error.h"
#include "platform/memory_files.h"

namespace {

constexpr const char* kBookEntry = "Ivan Petrov <ivan@example.ru> 2:5020/1";
constexpr const char* kBook = "Ivan Petrov <ivan@example.ru> 2:5020/1\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->InstallTools();
    for (const char* d : {"files", "netmail", "archive", "nmail/in", "nmail/out", "sent"}) {
      made->dir.MakeDir(d);
    }
    made->dir.Write("work/ADDRESS.LST", kBook);
    Settings& s = made->p.settings;
    s.FILES = "files\\";
    s.NETMAIL = "netmail\\";
    s.ARCHIVE = "archive\\";
    s.DOSMAIL = "nmail\\";
    s.MailInbox = "in\\";
    s.MailOutbox = "out\\";
    s.USERNAME = "Ivan Petrov";
    s.ADDRESS = "2:5020/4441.12";
    made->p.AddressList = {kBookEntry};
    // Everything the import reads and writes stays in memory; what it would write anywhere
    // else reaches the disk, where the check below finds it.
    made->HoldInMemory({"nmail\\in\\*.*", "netmail\\*.*", "files\\*.*", "archive\\*.*",
                        "work\\*.tmp", "work\\ADDRESS.LST"});
    return made;
  }();
  // The folders the import must leave alone (it may write only in FILES, NETMAIL, ARCHIVE and
  // work\, and those are held in memory).
  static fuzz::DiskWatch watch({f->dir.Host(""), f->dir.Host("nmail"), f->dir.Host("nmail/in"),
                                f->dir.Host("nmail/out"), f->dir.Host("sent")});
  // The folders it may write in: whether it wrote there on the disk after all.
  static fuzz::DiskWatch written(
      {f->dir.Host("files"), f->dir.Host("netmail"), f->dir.Host("archive"), f->dir.Host("work")});
  static MemoryFiles& held = dynamic_cast<MemoryFiles&>(f->fs.ToolFileAccess());
  static const std::string book_key = *held.KeyOfHost(f->dir.Host("work/ADDRESS.LST"));
  static const std::string source_key = *held.KeyOfHost(f->dir.Host("nmail/in/00000001.txt"));
  Program& p = f->p;
  // The decoder runs in FILES; the program's folder is the current one again afterwards.
  static const std::string home = p.fs.CurrentDir();

  const std::string_view mail(reinterpret_cast<const char*>(data), size);
  p.fs.WriteAll("nmail\\in\\00000001.txt", mail);
  try {
    ImportMail(p, "nmail\\in\\00000001.txt", "netmail\\1.msg");
  } catch (const Failure&) {
  }
  // The source as the import left it, looked at where it is held (no copy of it read out); on
  // the disk only if the import wrote it out there.
  const HeldFile* source = held.Find(source_key);
  if (source != nullptr ? !source->present || source->bytes != mail
                        : p.fs.ReadAll("nmail\\in\\00000001.txt") != mail) {
    fuzz::Broken("the source mail changed");
  }
  if (p.fs.CurrentDir() != home) fuzz::Broken("the import left another current folder");
  if (std::string changed = watch.Changes(); !changed.empty()) {
    fprintf(stderr, "changed on the disk:\n%s", changed.c_str());
    fuzz::Broken("the import wrote outside FILES, NETMAIL, ARCHIVE and work");
  }
  // Back to the state of the first input before this input returns: the next input starts
  // from the same folders and book, and what this one made is freed within its own run
  // (libFuzzer runs an input again to look for a leak whenever it allocated more than it freed).
  // Every file made in memory goes as a deletion takes it (the book is put back below); the
  // folders are listed and cleared on the disk only when something reached it there.
  fuzz::ForgetHeldFiles(held, {book_key});
  if (!written.Changes().empty()) {
    p.fs.DeleteMatching("files\\*.*");
    if (p.fs.IsFile("netmail\\1.msg")) p.fs.Delete("netmail\\1.msg");
    p.fs.DeleteMatching("work\\*.tmp");
    written.Changes();  // the clearing itself
  }
  // A sender learned goes into the book in memory and into its file (held in memory too).
  if (p.AddressList.size() != 1) {
    p.AddressList = {kBookEntry};
    p.AddressLookup = AddressIndex();
    p.AddressLookup.Find(p.AddressList, "ivan@example.ru");  // indexed now, not in the next run
  }
  if (p.fs.Size("work\\ADDRESS.LST") != std::string_view(kBook).size()) {
    p.fs.WriteAll("work\\ADDRESS.LST", kBook);
  }
  return 0;
}
