// Code page 866 bytes of UTF-8 text written in a test.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp866.h"

namespace postrix::testkit {

// Code page 866 bytes of a UTF-8 literal; a character code page 866 lacks becomes "?".
inline std::string Cp866(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i++]);
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : extra == 1 ? b & 0x1Fu : b;
    for (int k = 0; k < extra && i < utf8.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
    }
    out += static_cast<char>(Cp866FromUnicode(cp).value_or('?'));
  }
  return out;
}

}  // namespace postrix::testkit
