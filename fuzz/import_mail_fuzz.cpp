// The import of one received mail from any bytes, in a scratch program folder with the real
// tools: never a crash, and nothing written outside FILES, NETMAIL, ARCHIVE and work\.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_program.h"
#include "incoming/import_mail.h"
#include "platform/error.h"

namespace {

namespace fs = std::filesystem;

// Every file below the program folder, outside the folders the import may write to, with
// its size and time, so that a change shows.
std::string OtherFiles(const std::string& root) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    std::string top = rel.substr(0, rel.find('/'));
    if (top == "files" || top == "netmail" || top == "archive" || top == "work") continue;
    all += rel + (e.is_directory() ? "/" : " " + std::to_string(e.file_size())) + "\n";
  }
  return all;
}

void Empty(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->InstallTools();
    for (const char* d : {"files", "netmail", "archive", "nmail/in", "nmail/out", "sent"}) {
      made->dir.MakeDir(d);
    }
    made->dir.Write("work/ADDRESS.LST", "Ivan Petrov <ivan@example.ru> 2:5020/1\r\n");
    return made;
  }();
  static const std::string before = OtherFiles(f->dir.path());
  Program& p = f->p;
  Settings& s = p.settings;
  s.FILES = "files\\";
  s.NETMAIL = "netmail\\";
  s.ARCHIVE = "archive\\";
  s.DOSMAIL = "nmail\\";
  s.MailInbox = "in\\";
  s.MailOutbox = "out\\";
  s.USERNAME = "Ivan Petrov";
  s.ADDRESS = "2:5020/4441.12";
  p.AddressList = {"Ivan Petrov <ivan@example.ru> 2:5020/1"};

  std::string mail(reinterpret_cast<const char*>(data), size);
  f->dir.Write("nmail/in/00000001.txt", mail);
  try {
    ImportMail(p, "nmail\\in\\00000001.txt", "netmail\\1.msg");
  } catch (const Failure&) {
  }
  if (f->dir.Read("nmail/in/00000001.txt") != mail) fuzz::Broken("the source mail changed");
  fs::remove(f->dir.Host("nmail/in/00000001.txt"));
  if (OtherFiles(f->dir.path()) != before) {
    fprintf(stderr, "before:\n%s\nafter:\n%s\n", before.c_str(), OtherFiles(f->dir.path()).c_str());
    fuzz::Broken("the import wrote outside FILES, NETMAIL, ARCHIVE and work");
  }
  Empty(f->dir.Host("files"));
  Empty(f->dir.Host("netmail"));
  f->dir.Write("work/ADDRESS.LST", "Ivan Petrov <ivan@example.ru> 2:5020/1\r\n");
  return 0;
}
