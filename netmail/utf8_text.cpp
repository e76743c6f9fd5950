#include "netmail/utf8_text.h"

#include <array>
#include <cstdint>

#include "netmail/tool_calls.h"

namespace postrix {
namespace {

// The Russian letters А..Я, Ё, а..я, ё: the second byte of the UTF-8 form after 0xD0 or 0xD1,
// and the windows-1251 byte.
struct Letter {
  std::uint8_t lead, trail, cp1251;
};

constexpr std::array<Letter, 66> MakeLetters() {
  std::array<Letter, 66> t{};
  std::size_t n = 0;
  for (int i = 0; i < 32; ++i) {  // А..Я: U+0410..U+042F = D0 90..D0 AF
    t[n++] = {0xD0, static_cast<std::uint8_t>(0x90 + i), static_cast<std::uint8_t>(0xC0 + i)};
  }
  t[n++] = {0xD0, 0x81, 0xA8};    // Ё U+0401
  for (int i = 0; i < 16; ++i) {  // а..п: U+0430..U+043F = D0 B0..D0 BF
    t[n++] = {0xD0, static_cast<std::uint8_t>(0xB0 + i), static_cast<std::uint8_t>(0xE0 + i)};
  }
  for (int i = 0; i < 16; ++i) {  // р..я: U+0440..U+044F = D1 80..D1 8F
    t[n++] = {0xD1, static_cast<std::uint8_t>(0x80 + i), static_cast<std::uint8_t>(0xF0 + i)};
  }
  t[n++] = {0xD1, 0x91, 0xB8};  // ё U+0451
  return t;
}
constexpr std::array<Letter, 66> kLetters = MakeLetters();

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;  // lower-case escapes are read as well
  return -1;
}

// "=XX" of a byte 128 or more becomes that byte; any other "=" is dropped and the two
// characters after it are kept as they are.
std::string DecodeHighEscapes(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '=') {
      out += line[i];
      continue;
    }
    const int hi = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
    const int lo = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
    if (hi >= 8 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
    } else {
      out.append(line.substr(i + 1, 2));
    }
    i += 2;
  }
  return out;
}

std::string Utf8LettersTo1251(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 1 < text.size()) {
      const auto lead = static_cast<std::uint8_t>(text[i]);
      const auto trail = static_cast<std::uint8_t>(text[i + 1]);
      bool mapped = false;
      for (const Letter& l : kLetters) {
        if (l.lead == lead && l.trail == trail) {
          out += static_cast<char>(l.cp1251);
          mapped = true;
          break;
        }
      }
      if (mapped) {
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

std::string DecodeUtf8Line(std::string_view line) {
  return Utf8LettersTo1251(DecodeHighEscapes(line));
}

std::string SpacePunctuation(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if ((text[i] == ',' || text[i] == '.') && i + 1 < text.size() && text[i + 1] != ' ' &&
        out.size() < 70) {
      out += ' ';
    }
  }
  return out;
}

void ConvertUtf8File(Program& p, std::string_view path) {
  const std::string work = p.settings.WorkFolder + "unicode.tmp";
  TextReader in = p.fs.OpenText(path);
  TextWriter out = p.fs.CreateText(work);
  std::string buffer;
  bool first_line = true;
  bool paragraph_end = false;
  while (!in.Eof()) {
    std::string line = Trim(in.ReadLine());
    const bool long_enough = line.size() > 1;
    if (long_enough && line.back() == '=' && line[line.size() - 2] != ' ') {
      line.pop_back();
      // A soft line break on the last line has nothing to join; the "=" just goes.
      if (!in.Eof()) line += Trim(in.ReadLine());
    }
    if (long_enough && ((line.size() >= 3 && line.ends_with(". =")) || line.ends_with("!"))) {
      paragraph_end = true;
    }
    std::string converted = DecodeUtf8Line(line);
    converted.erase(converted.find_last_not_of(' ') + 1);

    if (buffer.size() + 1 + converted.size() < 78) {
      buffer = IsBlank(buffer) ? "   " + converted : buffer + " " + converted;
    } else {
      out.WriteLine(SpacePunctuation(buffer));
      buffer = converted;
    }
    if (paragraph_end) {
      out.WriteLine(SpacePunctuation(buffer));
      buffer.clear();
      paragraph_end = false;
      out.WriteLine("");
    }
    if (first_line) {
      out.WriteLine(SpacePunctuation(converted));
      first_line = false;
    }
  }
  out.WriteLine(buffer);
  out.Close();
  p.fs.Delete(path);
  p.fs.Rename(work, path);
  RunWinDosUtf8(p, path);
}

}  // namespace postrix
