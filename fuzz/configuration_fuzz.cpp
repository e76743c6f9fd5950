// The configuration readers on any files: postrix.cfg, the GoldED configuration, nm.cfg and
// the address book, cut from one input at "\x00\x01" marks. A read either fills the settings
// (every problem line recorded, none ending it early) or fails the documented way.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_program.h"
#include "platform/error.h"
#include "shell/configuration.h"

namespace {

// The four files, held in memory: an input costs no file on the disk.
constexpr const char* kFiles[] = {"postrix.cfg", "golded\\golded.cfg", "nmail\\nm.cfg",
                                  "work\\ADDRESS.LST"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram& f = *[] {
    auto* made = new fuzz::FuzzProgram;
    for (const char* folder : {"golded", "nmail", "work"}) made->dir.MakeDir(folder);
    for (const char* file : kFiles) made->fs.KeepInMemory(file);
    return made;
  }();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view pieces[4];
  std::size_t count = 0;
  for (std::size_t at = 0; count < 4;) {
    const std::size_t mark = input.find(std::string_view("\x00\x01", 2), at);
    pieces[count++] = input.substr(at, mark == input.npos ? mark : mark - at);
    if (mark == input.npos) break;
    at = mark + 2;
  }
  f.fs.WriteAll(kFiles[0], "GEDPATH golded\r\nGEDCONFIG golded.cfg\r\nDOSMAIL nmail\r\n" +
                               std::string(pieces[0]));
  for (std::size_t k = 1; k < 4; ++k) f.fs.WriteAll(kFiles[k], pieces[k]);
  Program& p = f.p;
  try {
    ReadConfiguration(p);
    if (p.AddressList.empty()) fuzz::Broken("the address list has no entry");
  } catch (const Failure&) {
    // A file that cannot be read (the input's GEDPATH and DOSMAIL may name any file): the
    // loader reports it.
  }
  // Nothing read stays for the next input (libFuzzer runs an input again and looks for a leak
  // when it ends with more memory taken than given back): each value is moved out, so its
  // memory goes, and made anew.
  fuzz::Fresh(p.settings);
  fuzz::Fresh(p.AddressList);
  fuzz::Fresh(p.ConfigurationProblems);
  fuzz::Fresh(p.MenuTexts);
  fuzz::Fresh(p.ContactLine);
  return 0;
}
