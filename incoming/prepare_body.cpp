// The body of a received mail.
//
// The marker pass over the mail's lines works as it always has: it finds the charset
// statement, the organization and mailer lines (origin and tearline), the transfer encodings,
// the line "This message is in MIME format." and the delivery-failure phrases. Where the body
// is and what it holds comes from the parsed view of the mail (mail_view.h): every text part
// the reader shows is decoded once by its own transfer encoding and converted from its own
// charset (koi_dos and win_dos over work\message.tmp; UTF-8, and through it the other
// charsets a mail may declare, in the program), an HTML-only part gives its text, and
// uuencoded blocks in the text are saved as files instead of being shown. The writer's lines
// stay lines: a list, a poem, a signature or a quoted line is never run into a paragraph;
// only format=flowed text is joined the way its writer asked, and a line wider than the
// screen is wrapped at blanks. The list of saved files is appended after the conversion,
// since its names are already in code page 866.
//
// A delivery-failure notice is copied as it stands from the end of its header, except the
// data of base64 and uuencoded parts (the attachments are saved); a returned message in
// base64 or quoted-printable text is shown decoded.
#include "incoming/prepare_body.h"

#include <algorithm>

#include "incoming/html_text.h"
#include "incoming/mail_view.h"
#include "incoming/mime_parts.h"
#include "netmail/header_word.h"
#include "netmail/tool_calls.h"
#include "netmail/utf8_text.h"
#include "textui/screen.h"

namespace postrix {

namespace {

enum Charset : int { kNoConversion = 0, kKoi8 = 1, kWin1251 = 2, kUtf8 = 3, kOtherCharset = 4 };

// Text lines are kept within the 80 columns of a reader's screen, less one.
constexpr std::size_t kLineWidth = 79;

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// `prefix` is in lower case.
bool BeginsNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool Has(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// True when `line` holds `word` (in lower case) in any case.
bool HasNoCase(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size()) {
      char c = line[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != word[k]) break;
      ++k;
    }
    if (k == word.size()) return true;
  }
  return false;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The charset state of a charset statement: later tests win.
int CharsetState(std::string_view statement) {
  std::string s = LowerAscii(statement);
  int state = kNoConversion;
  if (s.find("cp866") != std::string::npos || s.find("ascii") != std::string::npos ||
      s.find("unknown") != std::string::npos) {
    state = kNoConversion;
  }
  if (s.find("koi") != std::string::npos) state = kKoi8;
  if (s.find("1251") != std::string::npos) state = kWin1251;
  if (s.find("utf") != std::string::npos) state = kUtf8;
  return state;
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += len;
  }
  return true;
}

// True when the lines are well-formed UTF-8 with at least one character above ASCII (a line
// end never stands inside a UTF-8 sequence, so the lines can be looked at one by one).
bool IsUtf8Lines(const std::vector<std::string>& lines) {
  bool high = false;
  for (const std::string& line : lines) {
    if (std::all_of(line.begin(), line.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      continue;
    }
    if (!IsUtf8Text(line)) return false;
    high = true;
  }
  return high;
}

// Undeclared 8-bit text: UTF-8 when it is valid UTF-8; else the Cyrillic code page whose
// small letters (most of any text) the bytes fall on: koi8-r has them at 0xC0..0xDF,
// windows-1251 at 0xE0..0xFF, code page 866 mostly at 0xA0..0xAF.
int GuessCharset(const std::vector<std::string>& lines) {
  int koi = 0, win = 0, dos = 0;
  bool high = false, utf8 = true;
  for (const std::string& line : lines) {
    for (char ch : line) {
      auto c = static_cast<unsigned char>(ch);
      if (c < 0x80) continue;
      high = true;
      if (c >= 0xC0 && c <= 0xDF) ++koi;
      if (c >= 0xE0) ++win;
      if (c >= 0xA0 && c <= 0xAF) ++dos;
    }
    // A line end never stands inside a UTF-8 sequence: the text is UTF-8 when each line is.
    utf8 = utf8 && ValidUtf8(line);
  }
  if (!high) return kNoConversion;
  if (utf8) return kUtf8;
  if (dos > koi && dos > win) return kNoConversion;
  return koi >= win ? kKoi8 : kWin1251;
}

struct Marks {
  int charset = kNoConversion;
  bool charsetSeen = false;
  bool encoded = false;
  bool mimeNotice = false;
  bool deliveryFailure = false;
  int blank = 0;
  std::string tearline, origin;
};

// True when the first "boundary=" of `line` does not begin it. Looked for by its "=", which
// lines of base64 data hold at most at their end.
bool HasBoundaryParameter(std::string_view line) {
  constexpr std::string_view kName = "boundary";
  for (std::size_t eq = line.find('=', kName.size()); eq != std::string_view::npos;
       eq = line.find('=', eq + 1)) {
    if (line.substr(eq - kName.size(), kName.size()) == kName) return eq > kName.size();
  }
  return false;
}

// One line of the marker pass.
void Mark(Program& p, std::string_view line, int number, std::string_view senderAddress, Marks& m) {
  if (!m.charsetSeen && Has(line, "charset")) {
    m.charsetSeen = true;
    m.charset = CharsetState(line);
  }
  // The tests of a line's start look at its first byte before comparing more.
  const char lead = line.empty() ? '\0' : line[0];
  if (m.origin.empty() && lead == 'O' && line.substr(0, 13) == "Organization:") {
    std::string organization(line);
    if (line.size() > 14) organization = TrimRight(HeaderWord(p, Mid(line, 15), kHeaderDecode));
    // An origin line fits a line of 79 columns, the address in parentheses whole at its end
    // (tossers and readers take the address from there); a long organization is cut.
    BlankControlChars(organization);
    const std::string tail = " (" + std::string(senderAddress) + ")";
    const std::size_t room = kLineWidth - std::min(kLineWidth, 11 + tail.size());
    if (organization.size() > room) organization = TrimRight(organization.substr(0, room));
    m.origin = " * Origin: " + organization + tail;
  }
  if (m.tearline.empty() && (lead | 0x20) == 'x' && BeginsNoCase(line, "x-mail")) {
    int colon = Instr(1, line, ":");
    m.tearline = "--- " + (colon > 0 ? Mid(line, colon + 2) : std::string());
    BlankControlChars(m.tearline);
    if (m.tearline.size() > kLineWidth) m.tearline = TrimRight(m.tearline.substr(0, kLineWidth));
  }
  if ((lead | 0x20) == 'c' && (BeginsNoCase(line, "content-transfer-encoding: base64") ||
                               BeginsNoCase(line, "content-transfer-encoding: x-uue"))) {
    m.encoded = true;
  }
  if (lead == 'T' && line.substr(0, 31) == "This message is in MIME format.") m.mimeNotice = true;
  // Each phrase holds "following ", which ends in a blank: a line without one (base64 data,
  // most of a long mail) is passed over by one look for a blank.
  if (line.find(' ') != std::string_view::npos && Has(line, "following ") &&
      (Has(line, "The following addresses had permanent fatal error") ||
       Has(line, "The following addresses had transient non-fatal errors") ||
       Has(line, "did not reach the following recipient(s):"))) {
    m.deliveryFailure = true;
    m.encoded = false;
  }
  if (!m.encoded && HasBoundaryParameter(line)) m.encoded = true;
  if (m.blank == 0 && IsBlankLine(line)) m.blank = number;
}

// The marker pass: the mail's header fields unfolded (each at its first line), then every
// line after the header.
Marks MarkerPass(Program& p, const MailView& view, std::string_view senderAddress) {
  Marks m;
  int headerEnd = 0;
  std::string field;  // one buffer for every field's line
  for (const MailHeaderField& f : view.header()) {
    field.assign(f.name).append(1, ':').append(f.value);
    Mark(p, field, f.firstLine, senderAddress, m);
    headerEnd = std::max(headerEnd, f.lastLine);
  }
  for (int n = headerEnd + 1; n <= view.lineCount(); ++n) {
    Mark(p, view.Line(n), n, senderAddress, m);
  }
  return m;
}

// Converts lines in their charset into code page 866: koi8-r and windows-1251 through
// work\message.tmp and their converter, UTF-8 line by line. The lines stay the writer's:
// converting never joins or splits them (the text is already decoded, so nothing in it is
// read as a quoted-printable escape again).
std::vector<std::string> Convert(Program& p, std::vector<std::string> lines, int charset) {
  // Nothing to convert: the lines stay as they are (they hold no CR, LF or NUL that a trip
  // through the work file would change).
  if (charset == kNoConversion) return lines;
  if (charset == kUtf8) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (std::string& l : lines) {
      // ASCII is the same in code page 866: such a line is kept as it is.
      if (AsciiRunEnd(l, 0) == l.size()) {
        out.push_back(std::move(l));
      } else {
        out.push_back(Utf8ToCp866(l));
      }
    }
    return out;
  }
  std::string work = p.settings.WorkFolder + "message.tmp";
  std::vector<std::string> out;
  if (charset == kKoi8 || charset == kWin1251) {
    // Our own converter is called on the text in memory (RunInPlaceInMemory).
    std::string bytes;
    for (const std::string& l : lines) (bytes += l) += "\r\n";
    if (RunInPlaceInMemory(p, charset == kKoi8 ? InPlaceCall::kKoiDos : InPlaceCall::kWinDos, work,
                           bytes)) {
      TextReader r(std::move(bytes));
      while (!r.Eof()) out.push_back(r.ReadLine());
      return out;
    }
  }
  TextWriter w = p.fs.CreateText(work);
  for (const std::string& l : lines) w.WriteLine(l);
  w.Close();
  if (charset == kKoi8) RunKoiDos(p, work);
  if (charset == kWin1251) RunWinDos(p, work);
  if (!p.fs.Exists(work)) return out;
  TextReader r = p.fs.OpenText(work);
  while (!r.Eof()) out.push_back(r.ReadLine());
  return out;
}

// The lines of a format=flowed text as the writer's paragraphs: a line ending in a blank
// goes on in the next line of the same quote depth (the signature separator "-- " excepted),
// the blank that stuffs a line's start is removed, and with delsp=yes the blank at the join
// is not part of the text. Quoted paragraphs keep their quote marks and a blank after them.
std::vector<std::string> Unflow(std::vector<std::string> lines, bool delSp) {
  std::vector<std::string> out;
  bool open = false;  // the last line of `out` goes on
  std::size_t openDepth = 0;
  out.reserve(lines.size());
  for (std::string& line : lines) {
    std::size_t depth = 0;
    while (depth < line.size() && line[depth] == '>') ++depth;
    std::string_view text = std::string_view(line).substr(depth);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const bool flowed = !text.empty() && text.back() == ' ' && text != "-- ";
    if (flowed && delSp) text.remove_suffix(1);
    if (open && depth == openDepth) {
      out.back() += text;
    } else if (depth > 0) {
      std::string& quoted = out.emplace_back(depth, '>');
      quoted += ' ';
      quoted += text;
    } else if (text.size() == line.size()) {
      out.push_back(std::move(line));  // the line as it stands: moved, not copied
    } else {
      out.emplace_back(text);
    }
    open = flowed;
    openDepth = depth;
  }
  return out;
}

std::vector<std::string> SplitAtLf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      if (start < text.size()) out.emplace_back(text.substr(start));
      break;
    }
    out.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return out;
}

// A paragraph as lines shorter than `width` + 1, broken at blanks; a word longer than a
// line stands on a line of its own.
std::vector<std::string> Wrap(std::string_view paragraph, std::size_t width) {
  std::vector<std::string> lines;
  // Room for lines about three quarters full, so that a long paragraph is not moved as the
  // list grows.
  lines.reserve(paragraph.size() / std::max<std::size_t>(1, width * 3 / 4) + 1);
  std::string line;
  std::size_t pos = 0;
  while (pos < paragraph.size()) {
    std::size_t end = paragraph.find(' ', pos);
    if (end == std::string_view::npos) end = paragraph.size();
    const std::string_view word = paragraph.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// A line as lines of at most `width` columns, broken at blanks; its indent, or its quote
// marks, begin each of its lines. A word longer than a line stays whole.
std::vector<std::string> WrapLine(const std::string& line, std::size_t width) {
  if (line.size() <= width) return {line};
  std::size_t textStart = line.find_first_not_of(' ');
  if (textStart == std::string::npos) return {line};
  std::string lead = textStart <= 20 ? line.substr(0, textStart) : std::string();
  if (line[textStart] == '>') {
    const std::size_t end = line.find_first_not_of("> ", textStart);
    if (end == std::string::npos) return {line};
    if (end <= 20) {
      lead = TrimRight(line.substr(0, end)) + " ";
      textStart = end;
    }
  }
  const std::string first = line.substr(0, textStart);
  std::vector<std::string> out =
      Wrap(std::string_view(line).substr(textStart), width - std::max(first.size(), lead.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i].insert(0, i == 0 ? first : lead);
  return out;
}

// The charset a text part is read in. Its own statement decides; a part without one follows
// the mail's first charset statement, and with none at all the bytes tell (GuessCharset).
// Text that is well-formed UTF-8 is read as UTF-8 also under "us-ascii", "unknown" and no
// statement (a phone or a script that did not say), and other 8-bit text under "us-ascii" as
// GuessCharset says. A charset the converters do not know
// (iso-8859-1, windows-1252, koi8-u, ...) that the system can read gives kOtherCharset.
int PartCharset(const MailPart& part, const std::vector<std::string>& lines, const Marks& m) {
  int state = !part.charset.empty() ? CharsetState(part.charset)
              : m.charsetSeen       ? m.charset
                                    : GuessCharset(lines);
  // koi8-u and koi8-ru place the Ukrainian and Belarusian letters where koi8-r has box
  // drawing, which koi_dos would give.
  const bool koi8Variant = part.charset.starts_with("koi8-u") || part.charset == "koi8-ru";
  if (koi8Variant && CharsetReadable(part.charset)) return kOtherCharset;
  if (state != kNoConversion || part.charset.find("866") != std::string::npos) return state;
  if (IsUtf8Lines(lines)) return kUtf8;
  // 8-bit text cannot be us-ascii: the statement is wrong, and the bytes tell.
  if (part.charset.find("ascii") != std::string::npos) return GuessCharset(lines);
  if (!part.charset.empty() && part.charset.find("ascii") == std::string::npos &&
      part.charset.find("unknown") == std::string::npos && CharsetReadable(part.charset)) {
    return kOtherCharset;
  }
  return state;
}

// The text lines of one shown part, in code page 866; `decoded` (when given and not empty)
// holds its TextPartLines already.
std::vector<std::string> PartText(Program& p, const MailView& view, int index, int headerCount,
                                  const Marks& m, std::vector<std::string>* decoded = nullptr) {
  const MailPart& part = view.parts()[index];
  std::vector<std::string> lines =
      decoded != nullptr && !decoded->empty() ? std::move(*decoded) : TextPartLines(view, part);
  // Text in UTF-16 or UTF-32 has its line ends and NULs inside its characters: it is read
  // whole, as UTF-8, before it is split into lines.
  std::string wideText;
  const bool wide = (part.charset.starts_with("utf-16") || part.charset.starts_with("utf-32") ||
                     part.charset.starts_with("ucs-")) &&
                    CharsetToUtf8(part.charset, view.DecodedBody(part), wideText);
  if (wide) {
    lines.clear();
    for (std::string& l : SplitAtLf(wideText)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(std::move(l));
    }
  }
  // The import's header pass may have read past the empty line (it never should).
  bool unencoded = part.encoding != "base64" && part.encoding != "quoted-printable";
  if (index == 0 && unencoded && headerCount >= part.bodyFirstLine) {
    std::size_t skip = static_cast<std::size_t>(headerCount - part.bodyFirstLine + 1);
    lines.erase(lines.begin(), lines.begin() + std::min(skip, lines.size()));
  }
  // Uuencoded blocks are saved as files.
  std::vector<UuBlock> blocks = FindUuBlocks(lines);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    std::size_t end = it->end + 1;
    // The empty line after the block goes with it when one stands before it too.
    if (it->begin > 0 && IsBlankLine(lines[it->begin - 1]) && end < lines.size() &&
        IsBlankLine(lines[end])) {
      ++end;
    }
    lines.erase(lines.begin() + it->begin, lines.begin() + end);
  }
  int charset = wide ? kUtf8 : PartCharset(part, lines, m);
  if (part.subtype == "html") {
    std::string html;
    for (const std::string& l : lines) (html += l) += '\n';
    std::string libxmlCharset = wide ? "utf-8" : part.charset;
    if (libxmlCharset.empty()) {
      libxmlCharset = charset == kKoi8      ? "koi8-r"
                      : charset == kWin1251 ? "windows-1251"
                      : charset == kUtf8    ? "utf-8"
                                            : "";
    }
    // The parser gives UTF-8 text with a paragraph to a line: converted and wrapped here.
    std::vector<std::string> text;
    for (const std::string& paragraph : SplitAtLf(HtmlToText(html, libxmlCharset))) {
      std::string line = Cp866FromUtf8(paragraph);
      if (line.size() <= kLineWidth) {  // a line that fits is kept whole, as WrapLine keeps it
        text.push_back(std::move(line));
        continue;
      }
      for (std::string& l : WrapLine(line, kLineWidth)) text.push_back(std::move(l));
    }
    return text;
  }
  while (!lines.empty() && IsBlankLine(lines.back())) lines.pop_back();
  if (part.flowed) lines = Unflow(std::move(lines), part.delSp);
  if (charset == kOtherCharset) {
    std::string text;
    for (const std::string& l : lines) (text += l) += '\n';
    std::string utf8;
    CharsetToUtf8(part.charset, text, utf8);
    lines = SplitAtLf(utf8);
    charset = kUtf8;
  }
  std::vector<std::string> text;
  for (std::string& l : Convert(p, std::move(lines), charset)) {
    if (l.size() <= kLineWidth) {
      text.push_back(std::move(l));
      continue;
    }
    std::vector<std::string> pieces = WrapLine(l, kLineWidth);
    std::string().swap(l);  // a long line goes as soon as it is wrapped
    if (text.empty()) {
      text = std::move(pieces);
    } else {
      text.insert(text.end(), std::make_move_iterator(pieces.begin()),
                  std::make_move_iterator(pieces.end()));
    }
  }
  return text;
}

// The enclosed message (the part below a message/rfc822 part) that holds part `index`, or 0.
int EnclosingMessage(const MailView& view, int index) {
  int found = 0;
  for (int i = index; i > 0; i = view.parts()[i].parent) {
    int parent = view.parts()[i].parent;
    if (parent >= 0 && view.parts()[parent].IsMessage()) {
      found = i;
      break;
    }
  }
  return found;
}

// The lines that introduce the enclosed message of part `index` (a forwarded one, or one a
// server's report returns): a rule, then its From, Date and Subject, words decoded, and an
// empty line.
std::vector<std::string> MessageIntro(Program& p, const MailView& view, int index) {
  const MailPart& message = view.parts()[index];
  // The message a server's report sends back is a returned one, not a forwarded one.
  const int holder = message.parent;
  const int report = holder >= 0 ? view.parts()[holder].parent : -1;
  const bool returned =
      report >= 0 && view.parts()[report].IsMultipart() && view.parts()[report].subtype == "report";
  std::vector<std::string> lines{returned ? "-------- Returned message --------"
                                          : "-------- Forwarded message --------"};
  for (const char* name : {"From", "Date", "Subject"}) {
    if (const MailHeaderField* f = FindField(message.header, name)) {
      std::string value = f->value;
      std::size_t start = value.find_first_not_of(" \t");
      value = start == std::string::npos ? std::string() : value.substr(start);
      std::string decoded = value.empty() ? value : TrimRight(HeaderWord(p, value, kHeaderDecode));
      lines.push_back(std::string(name) + ": " + decoded);
    }
  }
  lines.emplace_back();
  return lines;
}

// Lines copied as they stand, in code page 866: ASCII as it is, well-formed UTF-8 as UTF-8,
// other 8-bit text by the mail's charset statement.
std::vector<std::string> ConvertCopied(Program& p, std::vector<std::string> lines, const Marks& m) {
  const bool ascii = std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
    return AsciiRunEnd(l, 0) == l.size();
  });
  if (ascii) return lines;  // as Convert leaves lines with nothing to convert
  std::string all;
  for (const std::string& l : lines) (all += l) += '\n';
  return Convert(p, std::move(lines), IsUtf8Text(all) ? kUtf8 : m.charset);
}

// A delivery-failure notice as it stands after its header, in code page 866, with the lines
// the body copy has always dropped (those holding "content-", and the header lines they go
// on in). The data of attachments and of base64 and uuencoded parts is left out (the
// attachments are saved); a text part in base64 or quoted-printable, such as the returned
// message, is shown decoded in its place.
std::vector<std::string> FailureText(Program& p, const MailView& view, const Marks& m,
                                     int headerCount) {
  std::vector<bool> skip(static_cast<std::size_t>(view.lineCount()) + 1, false);
  std::vector<int> decodedAt(static_cast<std::size_t>(view.lineCount()) + 1, -1);
  for (int i = 0; i < static_cast<int>(view.parts().size()); ++i) {
    const MailPart& part = view.parts()[i];
    if (!part.children.empty() || part.bodyFirstLine > part.bodyLastLine) continue;
    const bool binary = part.encoding == "base64" || part.encoding.find("uu") != std::string::npos;
    const bool decoded = part.IsText() && !part.attachment &&
                         (part.encoding == "base64" || part.encoding == "quoted-printable");
    if (!binary && !decoded) continue;
    for (int n = part.bodyFirstLine; n <= part.bodyLastLine; ++n) skip[n] = true;
    if (decoded) decodedAt[part.bodyFirstLine] = i;
  }
  std::vector<std::string> lines, copied;
  bool droppedField = false;  // the last line was a dropped header line
  for (int n = m.blank + 1; m.blank > 0 && n <= view.lineCount(); ++n) {
    if (decodedAt[n] >= 0) {
      for (std::string& l : ConvertCopied(p, std::move(copied), m)) lines.push_back(std::move(l));
      copied.clear();
      for (std::string& l : PartText(p, view, decodedAt[n], headerCount, m)) {
        lines.push_back(std::move(l));
      }
    }
    if (skip[n]) continue;
    const std::string_view line = view.Line(n);
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (HasNoCase(line, "content-") || (droppedField && continuation && !IsBlankLine(line))) {
      droppedField = true;
      continue;
    }
    droppedField = false;
    if (m.mimeNotice && (IsBlankLine(line) || HasNoCase(line, "content="))) continue;
    copied.emplace_back(line);
  }
  for (std::string& l : ConvertCopied(p, std::move(copied), m)) lines.push_back(std::move(l));
  return lines;
}

}  // namespace

BodyEnding PrepareBody(Program& p, std::string_view source, std::string_view senderAddress,
                       int headerCount) {
  return PrepareBody(p, MailView::Read(p, source), senderAddress, headerCount);
}

BodyEnding PrepareBody(Program& p, const MailView& view, std::string_view senderAddress,
                       int headerCount) {
  Marks m = MarkerPass(p, view, senderAddress);

  std::vector<std::string> saved;
  std::vector<std::string> body;
  if (m.deliveryFailure) {
    // The data of attachments is left out of the copied notice, so they are saved even when
    // no transfer-encoding line the marker pass knows announced them.
    if (m.encoded) {
      ExtractMimeParts(p, view, saved);
    } else {
      SaveAttachments(p, view, saved);
    }
    body = FailureText(p, view, m, headerCount);
  } else {
    // The text parts are decoded once, for the uuencoded blocks in them and for the text.
    std::vector<std::vector<std::string>> decoded;
    ExtractMimeParts(p, view, saved, &decoded);
    std::vector<int> introduced;  // enclosed messages whose header lines are written
    const std::vector<int> textParts = view.TextParts();
    for (std::size_t k = 0; k < textParts.size(); ++k) {
      const int index = textParts[k];
      std::vector<std::string> text =
          PartText(p, view, index, headerCount, m, k < decoded.size() ? &decoded[k] : nullptr);
      int message = EnclosingMessage(view, index);
      if (message > 0 &&
          std::find(introduced.begin(), introduced.end(), message) == introduced.end()) {
        introduced.push_back(message);
        std::vector<std::string> intro = MessageIntro(p, view, message);
        text.insert(text.begin(), intro.begin(), intro.end());
      }
      if (!body.empty() && !text.empty() && !IsBlankLine(body.back())) body.emplace_back();
      if (body.empty()) {
        body = std::move(text);
      } else {
        body.insert(body.end(), std::make_move_iterator(text.begin()),
                    std::make_move_iterator(text.end()));
      }
    }
  }

  TextWriter w = p.fs.CreateText(p.settings.WorkFolder + "message.tmp");
  for (const std::string& l : body) w.WriteLine(l);
  if (!saved.empty()) {
    w.WriteLine("");
    for (const std::string& entry : saved) w.WriteLine(entry);
    w.WriteLine("");
    w.WriteLine("Total " + std::to_string(saved.size()) + " file(s)");
    w.WriteLine("");
  }
  if (body.empty() && saved.empty()) w.WriteLine("");
  w.Close();

  BodyEnding ending;
  ending.tearline = !m.tearline.empty() ? m.tearline : "--- PosTRIX [Velmora] " + p.VersionText;
  ending.origin = !m.origin.empty() ? m.origin
                                    : " * Origin: Somewhere in the deep InterSpace... (" +
                                          std::string(senderAddress) + ")";
  return ending;
}

}  // namespace postrix
