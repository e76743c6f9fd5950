// The decoders of the conversion tools on any text: base64, quoted-printable, uuencode, and
// the local names made from names found in outside data.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_program.h"
#include "tools/tools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  // The decoders take the input where libFuzzer holds it (a buffer of exactly its size).
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tools::Mime64Decoded d = tools::DecodeMime64(text);
  if (d.is_base64 && d.bytes.size() > text.size()) fuzz::Broken("base64 grew");
  if (tools::DecodeQuotedPrintable(text).size() > text.size()) fuzz::Broken("qp grew");
  for (const tools::UuFile& file : tools::UudecodeBlocks(text)) {
    std::string name = tools::SafeLocalName(file.name);
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos) {
      fuzz::Broken("a uuencoded name leaves its folder");
    }
  }
  return 0;
}
