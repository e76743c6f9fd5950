#include "platform/virtual_console.h"

namespace postrix {

void VirtualConsole::PushChars(std::string_view text) {
  for (char c : text) PushChar(c);
}

bool VirtualConsole::KeyWaiting() {
  return !script_.empty() || has_fallback_;
}

Key VirtualConsole::ReadKeyRaw() {
  if (script_.empty()) {
    if (has_fallback_) {
      shift_ = fallback_.shift;
      return fallback_;
    }
    throw ScriptExhausted();
  }
  Key k = script_.front().key;
  script_.pop_front();
  shift_ = k.shift;
  return k;
}

void VirtualConsole::Paste(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (c == '\n') c = '\r';
    PushKey(Key{static_cast<std::uint8_t>(c), 0, false, true});
  }
}

void VirtualConsole::DiscardKeys(bool keep_pasted) {
  // A paste is waiting as soon as it is given, as it is on a terminal.
  while (!script_.empty() &&
         (script_.front().typed_ahead || (!keep_pasted && script_.front().key.pasted))) {
    script_.pop_front();
  }
}

bool VirtualConsole::WaitForKey(int /*ms*/) {
  return KeyWaiting();
}

std::string VirtualConsole::RowText(int row) const {
  return Text(row, 1, kCols);
}

std::string VirtualConsole::RowAttrs(int row) const {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (int c = 1; c <= kCols; ++c) {
    std::uint8_t a = At(row, c).attr;
    out += hex[a >> 4];
    out += hex[a & 15];
  }
  return out;
}

std::string VirtualConsole::Text(int row, int c1, int c2) const {
  std::string out;
  for (int c = c1; c <= c2; ++c) out += static_cast<char>(At(row, c).ch);
  return out;
}

std::string VirtualConsole::Picture(int r1, int c1, int r2, int c2) const {
  std::string out;
  for (int r = r1; r <= r2; ++r) {
    if (r != r1) out += '\n';
    out += Text(r, c1, c2);
  }
  return out;
}

std::string VirtualConsole::AttrPicture(int r1, int c1, int r2, int c2,
                                        const std::string& legend) const {
  // legend: pairs of (attribute as two hex digits, letter), e.g. "30a4Fb07c".
  std::string out;
  for (int r = r1; r <= r2; ++r) {
    if (r != r1) out += '\n';
    for (int c = c1; c <= c2; ++c) {
      static const char* hex = "0123456789ABCDEF";
      std::uint8_t a = At(r, c).attr;
      char letter = '?';
      for (std::size_t i = 0; i + 2 < legend.size(); i += 3) {
        if (legend[i] == hex[a >> 4] && legend[i + 1] == hex[a & 15]) {
          letter = legend[i + 2];
          break;
        }
      }
      out += letter;
    }
  }
  return out;
}

std::string VirtualConsole::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    out += RowText(r);
    out += '\n';
  }
  return out;
}

}  // namespace postrix
