#include "netmail/utf8_text.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp866.h"
#include "tools/tools.h"

namespace postrix {
namespace {

// Lines are filled shorter than this; quoted lines, kept as they are, up to kQuotedWidth.
constexpr std::size_t kLineLimit = 78;
constexpr std::size_t kQuotedWidth = 79;
const std::string kIndent = "   ";

// Plain stand-ins for typographic characters, and characters that are dropped ("").
struct StandIn {
  char32_t c;
  const char* text;
};
constexpr StandIn kStandIns[] = {
    {0x00A0, " "},   {0x2002, " "},  {0x2003, " "},   {0x2004, " "},   {0x2005, " "},
    {0x2006, " "},   {0x2007, " "},  {0x2008, " "},   {0x2009, " "},   {0x200A, " "},
    {0x202F, " "},   {0x205F, " "},  {0x3000, " "},   {0x2010, "-"},   {0x2011, "-"},
    {0x2012, "-"},   {0x2013, "-"},  {0x2014, "-"},   {0x2015, "-"},   {0x2212, "-"},
    {0x00AB, "\""},  {0x00BB, "\""}, {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""},
    {0x201F, "\""},  {0x2033, "\""}, {0x2018, "'"},   {0x2019, "'"},   {0x201A, "'"},
    {0x201B, "'"},   {0x2032, "'"},  {0x02BC, "'"},   {0x2039, "<"},   {0x203A, ">"},
    {0x2026, "..."}, {0x00AD, ""},   {0x200B, ""},    {0x200C, ""},    {0x200D, ""},
    {0x2060, ""},    {0xFEFF, ""},   {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x2122, "(TM)"},
};

// The code point of the well-formed UTF-8 sequence at `pos` and its length; nothing for a
// byte that starts none (a stray continuation byte, an overlong form, a surrogate, a cut
// sequence).
struct Decoded {
  char32_t c;
  std::size_t length;
};
std::optional<Decoded> DecodeAt(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<std::uint8_t>(s[pos]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) return Decoded{lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (b & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Decoded{c, length};
}

// The base letters of the accented Latin letters U+00C0 to U+017F, which code page 866 does not
// have: "Renée" reads as "Renee" in a netmail rather than "Ren?e". Two letters where the
// character is two ("Æ" AE, "ß" ss, "Œ" OE), the sign itself where it has none ("×" x, "÷" /).
std::string_view LatinBase(char32_t c) {
  static constexpr std::string_view kLatin1 =  // U+00C0 to U+00FF, one letter each but six
      "AAAAAA?CEEEEIIIIDNOOOOOxOUUUUY??aaaaaa?ceeeeiiiidnooooo/ouuuuy?y";
  static constexpr std::string_view kExtendedA =  // U+0100 to U+017F
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??RrRrRrSs"
      "SsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
  switch (c) {
    case 0x00C6:
      return "AE";
    case 0x00DE:
      return "Th";
    case 0x00DF:
      return "ss";
    case 0x00E6:
      return "ae";
    case 0x00FE:
      return "th";
    case 0x0132:
      return "IJ";
    case 0x0133:
      return "ij";
    case 0x0152:
      return "OE";
    case 0x0153:
      return "oe";
    default:
      break;
  }
  if (c >= 0x00C0 && c <= 0x00FF) return kLatin1.substr(c - 0x00C0, 1);
  if (c >= 0x0100 && c <= 0x017F) return kExtendedA.substr(c - 0x0100, 1);
  return {};
}

// The stand-ins in the order of their characters, for a binary search.
constexpr auto kStandInsByChar = [] {
  std::array<StandIn, std::size(kStandIns)> sorted{};
  std::copy(std::begin(kStandIns), std::end(kStandIns), sorted.begin());
  std::sort(sorted.begin(), sorted.end(),
            [](const StandIn& a, const StandIn& b) { return a.c < b.c; });
  return sorted;
}();

void AppendCp866(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  // The Cyrillic letters, most of a Russian text, have no stand-in: straight to the table.
  if (c < 0x0400 || c > 0x04FF) {
    const auto* s = std::lower_bound(kStandInsByChar.begin(), kStandInsByChar.end(), c,
                                     [](const StandIn& a, char32_t b) { return a.c < b; });
    if (s != kStandInsByChar.end() && s->c == c) {
      out += s->text;
      return;
    }
  }
  if (auto b = Cp866FromUnicode(c)) {
    out += static_cast<char>(*b);
  } else if (const std::string_view base = LatinBase(c); !base.empty()) {
    out += base;
  } else {
    out += static_cast<char>(tools::CharsetFromUnicode(tools::Charset::kCp866, c));
  }
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsCyrillic866(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF7);
}

// The lines of a text: they end at CR LF, a lone CR or LF; NUL bytes are dropped.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c != '\0') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Fills paragraphs into lines shorter than kLineLimit and writes them.
class Reflow {
 public:
  explicit Reflow(TextWriter& out) : out_(out) {}

  // Adds the words of a line to the paragraph; the blanks between words of one line are kept
  // where the words stay on one output line.
  void Add(std::string_view line) {
    std::size_t pos = 0;
    bool first_word = true;
    while (pos < line.size()) {
      const std::size_t start = line.find_first_not_of(' ', pos);
      if (start == std::string_view::npos) break;
      const std::size_t end = std::min(line.find(' ', start), line.size());
      AddWord(first_word ? " " : line.substr(pos, start - pos), line.substr(start, end - start));
      first_word = false;
      pos = end;
    }
  }

  // Ends the paragraph: its last line; one empty line will part it from what follows.
  void EndParagraph() {
    Flush();
    in_paragraph_ = false;
    gap_ = written_;
  }

  // A line of its own (a quoted line), wrapped under 80 columns after its quote marks.
  void AddOwnLine(std::string_view line) {
    Flush();
    in_paragraph_ = false;
    std::string prefix(line.substr(0, std::min(line.find_first_not_of("> "), line.size())));
    if (prefix.size() > 20) prefix = "> ";
    std::string rest(line);
    while (rest.size() > kQuotedWidth) {
      std::size_t cut = rest.rfind(' ', kQuotedWidth);
      if (cut == std::string::npos || cut <= prefix.size()) cut = kQuotedWidth;
      Write(TrimTrailing(std::string_view(rest).substr(0, cut)));
      const std::string_view tail = TrimBlanks(std::string_view(rest).substr(cut));
      if (tail.empty()) return;
      rest = prefix + std::string(tail);
    }
    Write(rest);
  }

  // The last line; a text without any gives one empty line.
  void Finish() {
    Flush();
    if (!written_) Write("");
  }

 private:
  void AddWord(std::string_view gap, std::string_view word) {
    if (!in_paragraph_) {
      buffer_ = kIndent;
      in_paragraph_ = true;
    } else if (!buffer_.empty()) {
      if (buffer_.size() + gap.size() + word.size() < kLineLimit) {
        buffer_ += gap;
      } else {
        Flush();
      }
    }
    // A word longer than a whole line is cut.
    while (buffer_.size() + word.size() >= kLineLimit) {
      const std::size_t room = kLineLimit - 1 - buffer_.size();
      buffer_ += word.substr(0, room);
      word.remove_prefix(room);
      Flush();
    }
    buffer_ += word;
  }

  void Flush() {
    if (buffer_.empty()) return;
    Write(buffer_);
    buffer_.clear();
  }

  static std::string_view TrimTrailing(std::string_view s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  void Write(std::string_view line) {
    if (gap_) out_.WriteLine("");
    gap_ = false;
    out_.WriteLine(line);
    written_ = true;
  }

  TextWriter& out_;
  std::string buffer_;
  bool in_paragraph_ = false;
  bool written_ = false;
  bool gap_ = false;  // an empty line is due before the next line
};

}  // namespace

bool IsUtf8Text(std::string_view bytes) {
  bool above_ascii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto d = DecodeAt(bytes, i);
    if (!d) return false;
    above_ascii = above_ascii || d->c >= 0x80;
    i += d->length;
  }
  return above_ascii;
}

std::string Utf8ToCp866(std::string_view utf8) {
  // ASCII and the letters code page 866 has (most of a Russian text) give at most one byte per
  // byte they take: those are written straight into room for the whole rest of the text; the
  // stand-ins, which can be longer, are appended, and the room made again after them.
  const auto* in = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t size = utf8.size();
  std::string out(size, '\0');
  std::size_t n = 0;  // bytes written
  for (std::size_t i = 0; i < size;) {
    // A run of ASCII is the same in code page 866.
    if (in[i] < 0x80) {
      const std::size_t ascii = AsciiRunEnd(utf8, i);
      std::memcpy(out.data() + n, in + i, ascii - i);
      n += ascii - i;
      i = ascii;
      continue;
    }
    // A Cyrillic letter (U+0400 to U+04FF, two bytes led by 0xD0 to 0xD3): decoded here and
    // looked up at once.
    const std::uint8_t lead = in[i];
    if ((lead & 0xFC) == 0xD0 && i + 1 < size && (in[i + 1] & 0xC0) == 0x80) {
      const char32_t c = static_cast<char32_t>((lead & 0x1F) << 6 | (in[i + 1] & 0x3F));
      if (const auto b = Cp866FromUnicode(c)) {
        out[n++] = static_cast<char>(*b);
        i += 2;
        continue;
      }
    }
    out.resize(n);
    if (const auto d = DecodeAt(utf8, i)) {
      AppendCp866(out, d->c);
      i += d->length;
    } else {
      const tools::ByteTable& windows = tools::ConversionTable(tools::Conversion::kWinToDos);
      out += static_cast<char>(windows[lead]);
      ++i;
    }
    n = out.size();
    out.resize(n + (size - i));
  }
  out.resize(n);
  return out;
}

namespace {

// The C library's conversions into UTF-8, each opened once per thread: opening one (a search of
// the library's modules) costs far more than converting a line, and a netmail in another set is
// converted a line at a time. The sets used last are kept open, a few of them; apart from them
// the last few names the library has no converter for, each in a fixed place of its own, so
// that a run of unknown names (any text a kludge or a mail gives) neither closes the sets kept
// open nor keeps memory of its own.
class ConversionsToUtf8 {
 public:
  ConversionsToUtf8() { open_.reserve(kKept); }
  ConversionsToUtf8(const ConversionsToUtf8&) = delete;
  ConversionsToUtf8& operator=(const ConversionsToUtf8&) = delete;
  ~ConversionsToUtf8() {
    for (const Open& o : open_) ::iconv_close(o.cd);
  }

  // The conversion from the set `name` in its initial state, as a new one starts; kNone when
  // the library has no converter of that name.
  iconv_t From(std::string_view name) {
    auto it =
        std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.name == name; });
    if (it != open_.end()) {
      std::rotate(open_.begin(), it, it + 1);  // the latest first
      ::iconv(open_.front().cd, nullptr, nullptr, nullptr, nullptr);
      return open_.front().cd;
    }
    if (KnownMissing(name)) return kNone;
    std::string n(name);
    const iconv_t cd = ::iconv_open("UTF-8", n.c_str());
    if (cd == kNone) {
      RememberMissing(name);
      return kNone;
    }
    if (open_.size() >= kKept) {
      ::iconv_close(open_.back().cd);
      open_.pop_back();
    }
    open_.insert(open_.begin(), Open{std::move(n), cd});
    return cd;
  }

  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  static constexpr std::size_t kKept = 8;
  static constexpr std::size_t kKeptMissing = 8;
  static constexpr std::size_t kMaxMissingName = 40;  // a longer one is asked for each time
  struct Open {
    std::string name;
    iconv_t cd;
  };
  struct MissingName {
    std::size_t size = 0;  // 0: a free place
    char text[kMaxMissingName];
  };
  bool KnownMissing(std::string_view name) const {
    return std::any_of(missing_.begin(), missing_.end(), [&](const MissingName& m) {
      return m.size != 0 && std::string_view(m.text, m.size) == name;
    });
  }
  void RememberMissing(std::string_view name) {
    if (name.empty() || name.size() > kMaxMissingName) return;
    MissingName& m = missing_[next_missing_];
    next_missing_ = (next_missing_ + 1) % kKeptMissing;
    m.size = name.size();
    std::copy(name.begin(), name.end(), m.text);
  }
  std::vector<Open> open_;
  std::array<MissingName, kKeptMissing> missing_;
  std::size_t next_missing_ = 0;  // the place the next missing name takes, the oldest
};

iconv_t ConversionToUtf8(std::string_view name) {
  thread_local ConversionsToUtf8 conversions;
  return conversions.From(name);
}

}  // namespace

bool HasConversionToUtf8(std::string_view charset) {
  return ConversionToUtf8(charset) != ConversionsToUtf8::kNone;
}

bool ForeignCharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8) {
  // Converted in room the thread keeps and given at its size: a text takes the memory it needs,
  // not the room for four bytes a character. The room a text gets is that of its own size. The
  // room is kept for the short texts (lines, header words) that come one after another; what a
  // big text took (four times a whole mail's part) goes with it, not held until the thread ends.
  constexpr std::size_t kKeptRoom = 64 * 1024;
  thread_local std::string out;
  out.clear();
  const bool converted = AppendForeignCharsetAsUtf8(charset, bytes, out);
  if (converted) utf8.assign(out);
  if (out.capacity() > kKeptRoom) std::string().swap(out);
  return converted;
}

bool AppendForeignCharsetAsUtf8(std::string_view charset, std::string_view bytes,
                                std::string& out) {
  const std::string_view name = TrimBlanks(charset);
  if (name.empty()) return false;
  iconv_t cd = ConversionToUtf8(name);
  if (cd == ConversionsToUtf8::kNone) return false;
  // The C library's conversion reads its input and never writes it.
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  // Written straight into the room made after what `out` holds.
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 4 + 16);
  char* out_ptr = out.data() + start;
  std::size_t out_left = out.size() - start;
  while (in_left > 0) {
    if (::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) {
      continue;
    }
    if (out_left == 0) break;
    *out_ptr++ = '?';
    --out_left;
    ++in_ptr;
    --in_left;
  }
  out.resize(out.size() - out_left);
  return true;
}

std::string SpacePunctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t word_start = 0;
  bool word_is_address = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 0 || text[i - 1] == ' ') {
      word_start = i;
      const std::size_t end = std::min(text.find(' ', i), text.size());
      word_is_address =
          text.substr(word_start, end - word_start).find_first_of("/@:") != std::string_view::npos;
    }
    out += c;
    if ((c == ',' || c == '.') && !word_is_address && i > 0 && i + 1 < text.size() &&
        IsCyrillic866(text[i - 1]) && IsCyrillic866(text[i + 1])) {
      out += ' ';
    }
  }
  return out;
}

void ConvertUtf8File(Program& p, std::string_view path, Utf8Transfer transfer) {
  std::string text = p.fs.ReadAll(path);
  if (transfer == Utf8Transfer::kQuotedPrintable) text = tools::DecodeQuotedPrintable(text);
  const std::string work = p.settings.WorkFolder + "unicode.tmp";
  TextWriter out = p.fs.CreateText(work);
  Reflow reflow(out);
  for (const std::string& raw : SplitLines(text)) {
    const std::string converted = Utf8ToCp866(raw);
    const std::string_view line = TrimBlanks(converted);
    if (line.empty()) {
      reflow.EndParagraph();
    } else if (line.front() == '>') {
      reflow.AddOwnLine(line);
    } else {
      reflow.Add(SpacePunctuation(line));
      if (line.back() == '!') reflow.EndParagraph();
    }
  }
  reflow.Finish();
  out.Close();
  p.fs.Delete(path);
  p.fs.Rename(work, path);
}

}  // namespace postrix
