// The editor's and the viewer's file loader on any file: every line exactly 80 characters,
// every section entry 45, and a file too large answered with the loader's box, never more.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "platform/error.h"
#include "textui/file_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->fs.KeepInMemory("golded.cfg");  // an input costs no file on the disk
    return made;
  }();
  f->fs.WriteAll("golded.cfg", std::string_view(reinterpret_cast<const char*>(data), size));
  LineBuffer lines;
  SectionList sections;
  try {
    if (LoadVC(f->p, "golded.cfg", lines, sections) == -1) {
      for (int k = 1; k <= lines.Count(); ++k) {
        if (lines.Line(k).size() != LineBuffer::kWidth) fuzz::Broken("a line is not 80 wide");
      }
      for (const std::string& entry : sections) {
        if (entry.size() != 45) fuzz::Broken("a section entry is not 45 wide");
      }
    }
  } catch (const ProcessExit&) {
    fuzz::Broken("the loader ended the program on a readable file");
  }
  return 0;
}
