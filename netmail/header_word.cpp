#include "netmail/header_word.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "netmail/tool_calls.h"
#include "netmail/utf8_text.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kBase64[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// Characters outside the alphabet are skipped; "=" ends the data.
std::string Base64Decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t v = kBase64.find(c);
    if (v == std::string_view::npos) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

std::string LowerLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

void WriteWorkLine(Program& p, const std::string& path, std::string_view line) {
  TextWriter w = p.fs.CreateText(path);
  w.WriteLine(line);
  w.Close();
}

void DeleteIfExists(Program& p, const std::string& path) {
  if (p.fs.IsFile(path)) p.fs.Delete(path);
}

std::string Encode(Program& p, std::string_view text) {
  const std::string subject = p.settings.WorkFolder + "subject.tmp";
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return static_cast<std::uint8_t>(c) > 127; })) {
    return std::string(text);
  }
  WriteWorkLine(p, subject, text);
  RunDosKoi(p, subject);
  RunMime64EncodeInPlace(p, subject);
  if (!p.fs.IsFile(subject)) return std::string(text);
  TextReader in = p.fs.OpenText(subject);
  std::string encoded;
  for (int n = 1; !in.Eof(); ++n) {
    std::string line = in.ReadLine();
    if (n >= 4) encoded += line;  // after the tool's three header lines
  }
  // The tool encoded the line together with its CR LF. Those two bytes must not be part of
  // the word, and they end anywhere inside a base64 quantum, so the text is decoded, the line
  // end taken off and the rest encoded again.
  std::string bytes = Base64Decode(encoded);
  if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  const bool windows = p.fs.IsFile(p.settings.WorkFolder + "dos_koi.old");
  return (windows ? "=?windows-1251?B?" : "=?koi8-r?B?") + Base64Encode(bytes) + "?=";
}

// Where the first encoded word of a text lies, by 1-based positions.
struct WordPlace {
  int k = 0;           // the "?B?" (or "?Q?") that opens the payload
  int e = 0;           // the "?=" after it
  bool q = false;      // a "?Q?" word
  bool found = false;  // both k and e
  bool has_rest = false;
  std::size_t rest_start = 0;  // where the rest, what follows the "?=" less its first
                               // character, begins in the text (counted from 0)
};

// `lower` is `t` with its Latin letters in lower case.
WordPlace FindWord(std::string_view t, std::string_view lower) {
  WordPlace w;
  w.k = Instr(1, lower, "?b?");
  if (w.k == 0) {
    w.k = Instr(1, lower, "?q?");
    w.q = w.k > 0;
  }
  w.e = Instr(w.k + 3, t, "?=");
  w.found = w.k > 0 && w.e > 0;
  w.has_rest = w.found && static_cast<int>(t.size()) - w.e > 2;
  if (w.has_rest) w.rest_start = static_cast<std::size_t>(w.e) + 2;
  return w;
}

// HeaderCharset of a text whose Latin letters are in lower case.
int CharsetOfLower(std::string_view lower) {
  auto has = [&](std::string_view what) { return lower.find(what) != std::string_view::npos; };
  int state = 1;
  if (has("cp866") || has("ascii") || has("unknown")) state = 0;
  if (has("koi")) state = 1;
  if (has("1251")) state = 2;
  if (has("utf-8")) state = 3;
  return state;
}

// In a Q word "_" stands for a blank (an underscore itself is written =5F), a rule the
// quoted-printable tool does not know. It gets the blank as "=20": a plain blank at the end
// of the line would be taken for line-end padding and dropped.
std::string QBlanks(std::string_view payload) {
  std::string out;
  for (char c : payload) {
    if (c == '_') {
      out += "=20";
    } else {
      out += c;
    }
  }
  return out;
}

// One text of the chain (with its lower-case form), decoded after the rest that follows its
// word; the caller appends " " + that decoded rest.
std::string DecodeOne(Program& p, std::string_view text, std::string_view lower, int mode) {
  const std::string subject = p.settings.WorkFolder + "subject.tmp";
  DeleteIfExists(p, subject);
  const WordPlace w = FindWord(text, lower);
  int state = CharsetOfLower(lower);
  std::string t = w.found ? Mid(text, w.k + 3, w.e - w.k - 3) : std::string(text);
  const bool b_form = w.found && !w.q;
  WriteWorkLine(p, subject, b_form && !t.ends_with("=") ? t + "==" : w.q ? QBlanks(t) : t);
  if (w.q) RunRavno(p, subject);
  if (w.k > 1 && !w.q) RunMime64DecodeInPlace(p, subject);
  if (p.fs.IsFile(subject)) {
    if (mode == kHeaderDecodeRaw) state = 0;
    if (state == 1) RunKoiDos(p, subject);
    if (state == 2) RunWinDos(p, subject);
    if (state == 3) ConvertUtf8File(p, subject);
    t = p.fs.OpenText(subject).ReadLine();
  }
  if (mode == kHeaderFileName) t = ShortFileName(t);
  return t;
}

std::string Decode(Program& p, std::string_view text, int mode) {
  // Each word's rest is decoded before the word itself; walking the chain from its end keeps
  // that order without recursing once per word. Every rest is a tail of the text, so the chain
  // is kept as the tails' starts (copies of the tails would take memory growing with the
  // square of the text's length), and the result, each text + " " + its decoded rest, is the
  // decoded texts each followed by a blank.
  const std::string lower = LowerLatin(text);
  const std::string_view all(lower);
  std::vector<std::size_t> starts{0};
  for (WordPlace w = FindWord(text, all); w.has_rest;
       w = FindWord(text.substr(starts.back()), all.substr(starts.back()))) {
    starts.push_back(starts.back() + w.rest_start);
  }
  std::vector<std::string> decoded(starts.size());
  for (std::size_t i = starts.size(); i-- > 0;) {
    decoded[i] =
        DecodeOne(p, text.substr(starts[i]), all.substr(starts[i]), i == 0 ? mode : kHeaderDecode);
  }
  std::string result;
  for (const std::string& part : decoded) result += part + " ";
  return result;
}

}  // namespace

int HeaderCharset(std::string_view text) {
  return CharsetOfLower(LowerLatin(text));
}

std::string ShortFileName(std::string t) {
  const int length = static_cast<int>(t.size());
  for (int i = 0; i < length - 5; ++i) {
    if (t[i] == '.') t[i] = '_';
  }
  const std::size_t dot = t.find('.');
  if (dot == std::string::npos) {
    t = t.substr(0, 8);
  } else {
    t = t.substr(0, std::min<std::size_t>(dot, 8)) + "." + t.substr(dot + 1, 3);
  }
  ChangeCase(t, 1);
  bool dot_seen = false;
  for (char& c : t) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b > 127) {
      c = b <= 0x9F ? TranslitTable[b - 0x80] : '_';
    } else if (c == '.') {
      if (dot_seen) c = '_';
      dot_seen = true;
    } else if (b < '.' || c == '/' || (b >= 91 && b <= 96) || c == '~' || b == 127) {
      c = '_';
    }
  }
  return t;
}

std::string HeaderWord(Program& p, std::string_view text, int mode) {
  switch (mode) {
    case kHeaderEncode:
      DeleteIfExists(p, p.settings.WorkFolder + "subject.tmp");
      return Encode(p, text);
    case kHeaderDecodeRaw:
    case kHeaderDecode:
    case kHeaderFileName:
    case kHeaderDecodeName:
      return Decode(p, text, mode);
    default:
      DeleteIfExists(p, p.settings.WorkFolder + "subject.tmp");
      return std::string(text);
  }
}

}  // namespace postrix
