// Header words from outside headers through the real conversion tools, in every decoding
// mode; file-name mode must give a name that stays in its folder.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "netmail/header_word.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->InstallTools();
    made->HoldInMemory();
    return made;
  }();
  if (size == 0) return 0;
  static const int kModes[] = {kHeaderDecodeRaw, kHeaderDecode, kHeaderFileName, kHeaderDecodeName};
  int mode = kModes[data[0] % 4];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    std::string out = HeaderWord(f->p, text, mode);
    // File-name mode makes one name of the whole decoded text, followed by a blank.
    std::string name = out.substr(0, out.find(' '));
    if (mode == kHeaderFileName &&
        (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..")) {
      fuzz::Broken("file-name mode gives a name outside its folder");
    }
  } catch (const Failure&) {
  }
  return 0;
}
