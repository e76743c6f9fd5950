// The configuration readers on any files: postrix.cfg, the GoldED configuration, nm.cfg and
// the address book, cut from one input at "\x00\x01" marks. A load either fills the settings
// or ends the program the documented way.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_program.h"
#include "platform/error.h"
#include "shell/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    std::size_t mark = input.find(std::string_view("\x00\x01", 2), at);
    pieces.push_back(input.substr(at, mark == std::string::npos ? mark : mark - at));
    if (mark == std::string::npos || pieces.size() == 4) break;
    at = mark + 2;
  }
  pieces.resize(4);
  static fuzz::FuzzProgram& f = *new fuzz::FuzzProgram;
  f.p.settings = Settings{};
  f.dir.Write("postrix.cfg",
              "GEDPATH golded\r\nGEDCONFIG golded.cfg\r\nDOSMAIL nmail\r\n" + pieces[0]);
  f.dir.Write("golded/golded.cfg", pieces[1]);
  f.dir.Write("nmail/nm.cfg", pieces[2]);
  f.dir.Write("work/ADDRESS.LST", pieces[3]);
  try {
    LoadConfiguration(f.p);
    if (f.p.AddressList.empty()) fuzz::Broken("the address list has no entry");
  } catch (const ProcessExit&) {
  } catch (const Failure&) {
    fuzz::Broken("a load failure escaped the configuration loader");
  }
  return 0;
}
