// String routines of the screen kit that share its code page 866 letter rules.
#include <algorithm>
#include <array>

#include "textui/screen.h"

namespace postrix {
namespace {

std::uint8_t Byte(char c) {
  return static_cast<std::uint8_t>(c);
}

}  // namespace

// Case pairs: A-Z/a-z, the Cyrillic А-П/а-п (128-143/160-175) and Р-Я/р-я (144-159/224-239),
// and Ё/ё (240/241). The lower code of a pair is the capital.
std::uint8_t UpperCp866(std::uint8_t c) {
  if (c >= 97 && c <= 122) return c - 32;
  if (c >= 160 && c <= 175) return c - 32;
  if (c >= 224 && c <= 239) return c - 80;
  if (c == 241) return 240;
  return c;
}

std::uint8_t LowerCp866(std::uint8_t c) {
  if (c >= 65 && c <= 90) return c + 32;
  if (c >= 128 && c <= 143) return c + 32;
  if (c >= 144 && c <= 159) return c + 80;
  if (c == 240) return 241;
  return c;
}

void BlankControlChars(std::string& text) {
  for (char& c : text) {
    if (Byte(c) < 32) c = ' ';
  }
}

void ChangeCase(std::string& text, int mode) {
  if (mode == 0) {
    for (char& c : text) c = static_cast<char>(LowerCp866(Byte(c)));
  } else if (mode == 2) {
    // Word capitals: a flag, set at the start and by every caseless byte that is lowered,
    // makes the next byte a capital and is used up by it even when that byte is caseless, so
    // "a  b" (two blanks) gives "A  b" and ".x" gives ".x".
    bool capital = true;
    for (char& c : text) {
      std::uint8_t b = Byte(c);
      if (capital) {
        c = static_cast<char>(UpperCp866(b));
        capital = false;
      } else {
        c = static_cast<char>(LowerCp866(b));
        if (UpperCp866(b) == b && LowerCp866(b) == b) capital = true;
      }
    }
  } else {
    for (char& c : text) c = static_cast<char>(UpperCp866(Byte(c)));
  }
}

int FindTextNoCase(int start, std::string_view text, std::string_view pattern) {
  const int length = static_cast<int>(text.size());
  if (length == 0 || pattern.empty() || pattern.size() > text.size()) return 0;
  const int m = std::min<int>(static_cast<int>(pattern.size()), 80);
  if (start <= 0) start = 1;
  if (start - 1 + m > length) return 0;
  std::array<std::uint8_t, 80> upper{}, lower{};
  for (int k = 0; k < m; ++k) {
    upper[k] = UpperCp866(Byte(pattern[k]));
    lower[k] = LowerCp866(Byte(pattern[k]));
  }
  for (int i = start; i <= length - m + 1; ++i) {
    int k = 0;
    while (k < m) {
      std::uint8_t t = Byte(text[i - 1 + k]);
      if (t != upper[k] && t != lower[k]) break;
      ++k;
    }
    if (k == m) return i;
  }
  return 0;
}

int Instr(int start, std::string_view text, std::string_view what) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size()) return 0;
  const std::size_t at = text.find(what, static_cast<std::size_t>(start - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string Mid(std::string_view text, int start, int length) {
  // The positions start .. start + length - 1 that exist in the text; a negative length means
  // "to the end". A start before 1 keeps only the part of the range that lies in the text.
  long long first = start;
  long long last =
      length < 0 ? static_cast<long long>(text.size()) : static_cast<long long>(start) + length - 1;
  first = std::max(first, 1LL);
  last = std::min(last, static_cast<long long>(text.size()));
  if (first > last) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
}

}  // namespace postrix
