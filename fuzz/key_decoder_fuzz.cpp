// The key decoder on any byte stream: every call answers within its bytes, and feeding the
// stream with time passing always drains it.
#include <cstdint>
#include <string_view>

#include "fuzz_program.h"
#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  std::string_view pending(reinterpret_cast<const char*>(data), size);
  int steps = 0;
  while (!pending.empty()) {
    DecodeResult r = DecodeKey(pending, 0, kDefaultEscTimeoutMs);
    if (r.kind == DecodeResult::kNeedMore) r = DecodeKey(pending, 1000, kDefaultEscTimeoutMs);
    if (r.kind == DecodeResult::kNeedMore) fuzz::Broken("no decision after the Esc timeout");
    if (r.consumed == 0 || r.consumed > pending.size()) fuzz::Broken("consumed out of range");
    pending.remove_prefix(r.consumed);
    if (++steps > static_cast<int>(size) + 1) fuzz::Broken("no progress");
  }
  return 0;
}
