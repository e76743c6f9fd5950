#include "netmail/header_word.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "netmail/tool_calls.h"
#include "netmail/utf8_text.h"
#include "textui/screen.h"
#include "tools/tools.h"

namespace postrix {
namespace {

constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

bool IsAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<std::uint8_t>(c) > 127; });
}

// The converted line, when our own converter and base64 tool are the ones the calls run and the
// work file is held in memory: done here, the work files left as the two calls leave them (the
// line's base64 form in the work file, the tool's output file empty). False, nothing done,
// when the calls have to run.
bool ConvertInMemory(InMemoryCalls& calls, Program& p, const std::string& subject,
                     std::string_view text, std::string& bytes) {
  if (!calls.Possible(InPlaceCall::kDosKoi, subject) ||
      !calls.Possible(InPlaceCall::kMime64EncodeInPlace, subject)) {
    return false;
  }
  bytes.reserve(text.size() + 2);
  bytes.assign(text);
  bytes += "\r\n";
  if (!calls.Result(InPlaceCall::kDosKoi, subject, bytes)) return false;
  std::string encoded = bytes;
  if (!calls.Result(InPlaceCall::kMime64EncodeInPlace, subject, encoded)) return false;
  calls.EmptyOutput(InPlaceCall::kMime64EncodeInPlace);
  p.fs.WriteAll(subject, encoded);
  return true;
}

// The bytes of the text in the mail character set, by the converter and the base64 tool on
// the work file (deleted first); nothing when the tools leave no work file.
std::optional<MailCharsetText> Convert(Program& p, std::string_view text,
                                       std::optional<bool> windows, InMemoryCalls* known) {
  const std::string subject = p.settings.WorkFolder + "subject.tmp";
  std::optional<InMemoryCalls> own;
  InMemoryCalls& calls = known != nullptr ? *known : own.emplace(p);
  std::string bytes;
  if (!ConvertInMemory(calls, p, subject, text, bytes)) {
    DeleteIfExists(p, subject);
    WriteWorkLine(p, subject, text);
    RunDosKoi(p, subject);
    RunMime64EncodeInPlace(p, subject);
    calls.Forget();
    if (!p.fs.IsFile(subject)) return std::nullopt;
    TextReader in = p.fs.OpenText(subject);
    std::string encoded;
    for (int n = 1; !in.Eof(); ++n) {
      std::string line = in.ReadLine();
      if (n >= 4) encoded += line;  // after the tool's three header lines
    }
    bytes = Base64Decode(encoded);
  }
  // The tool encoded the line together with its CR LF, which is no part of the text.
  if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  if (!windows) windows = p.fs.IsFile(p.settings.WorkFolder + "dos_koi.old");
  return MailCharsetText{*windows ? "windows-1251" : "koi8-r", std::move(bytes)};
}

// The work file subject.tmp while one header text is decoded. A call of our own tool that is
// done in memory (InMemoryCallPossible) leaves its result here, and the files are written once,
// when the text is done or before a tool runs as a command line on the work file: a text's
// chain of calls leaves the files as the calls themselves do, written one after the other.
class WorkLine {
 public:
  explicit WorkLine(Program& p) : p(p), path(p.settings.WorkFolder + "subject.tmp") {}
  WorkLine(const WorkLine&) = delete;
  WorkLine& operator=(const WorkLine&) = delete;
  ~WorkLine() {
    try {
      Flush();
    } catch (const std::exception&) {
      // Only after a failure that is already on its way out.
    }
  }

  // The work file is deleted (when there is one) before the text is decoded.
  void DeleteFirst() { pending_ = Pending::kDelete; }

  // The call on the work file holding `bytes`, done in memory: `bytes` becomes its result.
  // False when it has to run as a command line.
  bool InMemory(InPlaceCall call, std::string& bytes) {
    int& possible = possible_[static_cast<int>(call)];
    if (possible < 0) possible = InMemoryCallPossible(p, call, path) ? 1 : 0;
    if (possible == 0) return false;
    if (call == InPlaceCall::kMime64DecodeInPlace) {
      if (!InMemoryDecodeResult(p, path, bytes, output_)) return false;
      output_pending_ = true;
    } else if (!InMemoryResult(call, bytes)) {
      return false;
    }
    content_ = bytes;
    pending_ = Pending::kWrite;
    return true;
  }

  // Writes what the calls done in memory left; before a command line runs, as it may look at
  // the files or change what is known of the tools.
  void Flush() {
    if (output_pending_)
      p.fs.WriteAll(InPlaceOutput(p, InPlaceCall::kMime64DecodeInPlace), output_);
    output_pending_ = false;
    if (pending_ == Pending::kDelete) DeleteIfExists(p, path);
    if (pending_ == Pending::kWrite) p.fs.WriteAll(path, content_);
    pending_ = Pending::kNone;
    for (int& possible : possible_) possible = -1;
  }

  Program& p;
  const std::string path;

 private:
  enum class Pending { kNone, kDelete, kWrite };
  Pending pending_ = Pending::kNone;
  bool output_pending_ = false;  // the base64 tool's output file is to hold output_
  std::string output_;
  std::string content_;
  int possible_[6] = {-1, -1, -1, -1, -1, -1};  // by InPlaceCall: -1 not yet asked
};

// The length of the UTF-8 character that starts with `lead` (1 for a byte that starts none).
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// HeaderCharset of a text whose Latin letters are in lower case.
int CharsetOfLower(std::string_view lower) {
  auto has = [&](std::string_view what) { return lower.find(what) != std::string_view::npos; };
  int state = 1;
  if (has("cp866") || has("ascii") || has("unknown")) state = 0;
  if (has("koi")) state = 1;
  if (has("1251")) state = 2;
  if (has("utf-8") || has("utf8")) state = 3;
  return state;
}

// A piece of a header text: plain text, or an encoded word's payload with its charset.
struct Piece {
  bool word = false;
  bool q = false;            // a Q word (else B)
  std::string_view text;     // the plain text or the payload
  std::string_view charset;  // a word's charset name as written
};

bool IsWhite(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool AfterWord(const std::vector<Piece>& pieces) {
  return !pieces.empty() && pieces.back().word;
}

// The text cut into plain text and encoded words (=?charset?B?payload?= or ?Q?, the letter in
// either case), as RFC 2047 readers such as Python's email package cut it: the payload runs to
// the first "?=" after the encoding's "?". Blanks between two words, and blanks alone after the
// last word, are no part of the text.
std::vector<Piece> SplitWords(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t plain = 0;
  for (std::size_t at = text.find("=?"); at != std::string_view::npos;
       at = text.find("=?", at + 1)) {
    const std::size_t cs_end = text.find('?', at + 2);
    if (cs_end == std::string_view::npos) break;
    if (cs_end == at + 2 || cs_end + 2 >= text.size() || text[cs_end + 2] != '?') continue;
    const char form = static_cast<char>(text[cs_end + 1] | 0x20);
    if (form != 'b' && form != 'q') continue;
    const std::size_t end = text.find("?=", cs_end + 3);
    if (end == std::string_view::npos) break;
    const std::string_view before = text.substr(plain, at - plain);
    if (!before.empty() && !(AfterWord(pieces) && IsWhite(before))) {
      pieces.push_back({false, false, before, {}});
    }
    pieces.push_back({true, form == 'q', text.substr(cs_end + 3, end - cs_end - 3),
                      text.substr(at + 2, cs_end - at - 2)});
    plain = end + 2;
    at = end + 1;
  }
  const std::string_view last = text.substr(plain);
  if (!last.empty() && !(AfterWord(pieces) && IsWhite(last))) {
    pieces.push_back({false, false, last, {}});
  }
  return pieces;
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

// The bytes of one word's payload, decoded by the base64 or the quoted-printable tool; the
// payload as it stands when the tool leaves no work file.
std::string DecodePayload(WorkLine& work, const Piece& word) {
  Program& p = work.p;
  std::string t(word.text);
  const std::string line = word.q ? QBlanks(t) : t.ends_with("=") ? t : t + "==";
  // Our own tool is called here on the line in memory; any other runs on the work file.
  std::string bytes = line + "\r\n";
  const InPlaceCall call = word.q ? InPlaceCall::kRavno : InPlaceCall::kMime64DecodeInPlace;
  if (!work.InMemory(call, bytes)) {
    work.Flush();
    WriteWorkLine(p, work.path, line);
    if (word.q) {
      RunRavno(p, work.path);
    } else {
      RunMime64DecodeInPlace(p, work.path);
    }
    if (!p.fs.IsFile(work.path)) return t;
    bytes = p.fs.ReadAll(work.path);
  }
  // The line end written with the payload, where the tool kept it (the quoted-printable tool
  // does; the base64 tool keeps a file it cannot read as base64 as it is).
  if (bytes.ends_with("\r\n")) bytes.resize(bytes.size() - 2);
  return bytes;
}

// The first line of a text by the program's line rule (it ends at CR; NUL bytes are dropped).
std::string FirstLine(std::string_view bytes) {
  std::string line;
  for (char c : bytes.substr(0, bytes.find('\r'))) {
    if (c != '\0') line += c;
  }
  return line;
}

// Bytes of a character-set state in code page 866: koi8-r and windows-1251 through their
// converters on the work file (the bytes as they are when the tool leaves no file), UTF-8 by
// Utf8ToCp866; only the first line is kept. An empty work file after the converter fails (62).
std::string ToCp866(WorkLine& work, std::string_view bytes, int state) {
  if (state == 0) return FirstLine(bytes);
  if (state == 3) return FirstLine(Utf8ToCp866(bytes));
  Program& p = work.p;
  std::string converted = std::string(bytes) + "\r\n";
  if (work.InMemory(state == 1 ? InPlaceCall::kKoiDos : InPlaceCall::kWinDos, converted)) {
    return TextReader(std::move(converted)).ReadLine();
  }
  work.Flush();
  WriteWorkLine(p, work.path, bytes);
  if (state == 1) RunKoiDos(p, work.path);
  if (state == 2) RunWinDos(p, work.path);
  if (!p.fs.IsFile(work.path)) return FirstLine(bytes);
  return p.fs.OpenText(work.path).ReadLine();
}

// The state for plain 8-bit text: UTF-8 when it is well-formed UTF-8, else what the whole
// header text names (koi8-r by default).
int PlainState(std::string_view plain, int whole_text_state) {
  return IsUtf8Text(plain) ? 3 : whole_text_state;
}

// True for a charset name that the header's own states take as koi8-r only by default: it names
// neither koi8 nor windows-1251, utf-8, cp866 or ascii (iso-8859-1, windows-1252, ...).
bool NamesForeignCharset(std::string_view lower) {
  return CharsetOfLower(lower) == 1 && lower.find("koi") == std::string_view::npos &&
         !lower.empty();
}

// An encoded word's bytes in code page 866. A word in a set the converters do not know
// ("=?iso-8859-1?q?Ren=E9?=") is read through the C library into UTF-8 first, so it comes
// out "Rene" and not as koi8-r letters; a set the library does not know either stays koi8-r.
std::string WordToCp866(WorkLine& work, std::string_view bytes, std::string_view lower_charset,
                        bool convert) {
  if (!convert) return ToCp866(work, bytes, 0);
  std::string utf8;
  if (NamesForeignCharset(lower_charset) && ForeignCharsetToUtf8(lower_charset, bytes, utf8)) {
    return ToCp866(work, utf8, 3);
  }
  return ToCp866(work, bytes, CharsetOfLower(lower_charset));
}

std::string Decode(Program& p, std::string_view text, int mode) {
  WorkLine work(p);
  work.DeleteFirst();
  const bool convert = mode != kHeaderDecodeRaw;
  const int whole_state = HeaderCharset(text);
  const std::vector<Piece> pieces = SplitWords(text);
  std::string result;
  if (std::none_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.word; })) {
    // No encoded word: the whole text, converted from the set it names.
    result = ToCp866(work, text, convert ? PlainState(text, whole_state) : 0);
  } else {
    for (std::size_t i = 0; i < pieces.size();) {
      if (!pieces[i].word) {
        const std::string_view plain = pieces[i++].text;
        result += !convert || IsAscii(plain) ? FirstLine(plain)
                                             : ToCp866(work, plain, PlainState(plain, whole_state));
        continue;
      }
      // Adjacent words of one charset are decoded into one run of bytes, so that a character
      // whose bytes a sender split between two words comes out whole.
      const std::string charset = LowerLatin(pieces[i].charset);
      std::string bytes;
      for (; i < pieces.size() && pieces[i].word && LowerLatin(pieces[i].charset) == charset; ++i) {
        bytes += DecodePayload(work, pieces[i]);
      }
      result += WordToCp866(work, bytes, charset, convert);
    }
  }
  work.Flush();
  if (mode == kHeaderFileName) result = ShortFileName(result);
  return result + " ";
}

}  // namespace

namespace {

// The base64 form of `bytes` (as tools::Base64 gives it) added to `out`.
void AppendBase64(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      bits = bits << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kBase64[bits >> (18 - 6 * k) & 0x3F] : '=';
    }
  }
}

// EncodedWords, each word written at the end of the text `next` gives for it.
template <typename Next>
void ForEachEncodedWord(std::string_view bytes, std::string_view charset, std::size_t firstRoom,
                        bool atBlanks, Next next) {
  // "=?" + charset + "?B?" and "?=" around the base64 text.
  const std::size_t overhead = charset.size() + 7;
  const bool utf8 = LowerLatin(charset) == "utf-8";
  bool first = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t room = first ? firstRoom : kMaxEncodedWord;
    if (room < overhead + 8) room = kMaxEncodedWord;     // no room for a letter: a word of its own
    const std::size_t most = (room - overhead) / 4 * 3;  // bytes whose base64 fits
    std::size_t end = pos;
    while (end < bytes.size()) {
      const std::size_t next =
          end + (utf8 ? Utf8Length(static_cast<unsigned char>(bytes[end])) : 1);
      if (next - pos > most && end > pos) break;
      end = std::min(next, bytes.size());
    }
    if (atBlanks && end < bytes.size()) {
      const std::size_t blank = bytes.substr(pos, end - pos).rfind(' ');
      if (blank != std::string_view::npos && blank > 0) end = pos + blank + 1;
    }
    std::string& word = next();
    word += "=?";
    word += charset;
    word += "?B?";
    AppendBase64(word, bytes.substr(pos, end - pos));
    word += "?=";
    first = false;
    pos = end;
  }
}

}  // namespace

std::vector<std::string> EncodedWords(std::string_view bytes, std::string_view charset,
                                      std::size_t firstRoom, bool atBlanks) {
  std::vector<std::string> words;
  ForEachEncodedWord(bytes, charset, firstRoom, atBlanks, [&words]() -> std::string& {
    std::string& word = words.emplace_back();
    word.reserve(kMaxEncodedWord);
    return word;
  });
  return words;
}

std::string JoinedEncodedWords(std::string_view bytes, std::string_view charset,
                               std::size_t firstRoom, bool atBlanks) {
  std::string joined;
  // Base64 takes four characters for three bytes; each word adds its charset and marks.
  joined.reserve(bytes.size() / 3 * 4 + (bytes.size() / 40 + 1) * (charset.size() + 12));
  ForEachEncodedWord(bytes, charset, firstRoom, atBlanks, [&joined]() -> std::string& {
    if (!joined.empty()) joined += ' ';
    return joined;
  });
  return joined;
}

std::optional<MailCharsetText> ToMailCharset(Program& p, std::string_view text,
                                             std::optional<bool> windows, InMemoryCalls* calls) {
  return Convert(p, text, windows, calls);
}

std::string HeaderWords(Program& p, std::string_view text, std::size_t firstRoom, bool atBlanks,
                        std::optional<bool> windows, InMemoryCalls* calls) {
  if (IsAscii(text)) {
    DeleteIfExists(p, p.settings.WorkFolder + "subject.tmp");
    return std::string(text);
  }
  const std::optional<MailCharsetText> converted = Convert(p, text, windows, calls);
  if (!converted) return std::string(text);
  return JoinedEncodedWords(converted->bytes, converted->charset, firstRoom, atBlanks);
}

std::size_t HeaderFold(std::string_view line) {
  // A fold goes before a blank that has text before it on its line and text after it.
  auto foldsAt = [line](std::size_t i) {
    return line[i] == ' ' && i + 1 < line.size() && line[i + 1] != ' ' &&
           line.substr(0, i).find_first_not_of(' ') != std::string_view::npos;
  };
  if (line.size() <= kMaxHeaderLine) return line.size();
  for (std::size_t i = kMaxHeaderLine; i > 0; --i) {
    if (foldsAt(i)) return i;
  }
  // A word longer than a line stays whole, up to the next blank.
  for (std::size_t i = kMaxHeaderLine + 1; i < line.size(); ++i) {
    if (foldsAt(i)) return i;
  }
  return line.size();
}

std::vector<std::string> FoldHeaderLine(std::string_view line) {
  std::vector<std::string> lines;
  for (std::size_t cut; (cut = HeaderFold(line)) < line.size(); line.remove_prefix(cut)) {
    lines.emplace_back(line.substr(0, cut));
  }
  lines.emplace_back(line);
  return lines;
}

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
  if (t == ".") t = "_";  // a lone dot names the folder itself
  return t;
}

std::string HeaderWord(Program& p, std::string_view text, int mode) {
  switch (mode) {
    case kHeaderEncode:
      return HeaderWords(p, text, kMaxEncodedWord);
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
