// One received e-mail file as one netmail message for GoldED.
//
// The header pass reads the header fields of the mail's parsed view, continuation lines joined
// (a folded Subject or From is one field), while its count is of physical lines, so the body
// start that PrepareBody works out still refers to lines of the file. The message is written
// as a new file that appears under its name only when whole (flushed first, unless the caller
// flushes a whole batch itself): GoldED never sees half a message.
#include "incoming/import_mail.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "incoming/mail_view.h"
#include "incoming/prepare_body.h"
#include "incoming/sender.h"
#include "netmail/header_word.h"
#include "netmail/mail_date.h"
#include "netmail/msg_header.h"
#include "platform/error.h"
#include "platform/file_time.h"
#include "textui/screen.h"

namespace postrix {
namespace {

// FTS-0001 text fields end with a NUL: the longest name and subject that leave room for it.
constexpr std::size_t kNameMax = 35;
constexpr std::size_t kSubjectMax = 71;

std::string TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// True when the text holds nothing but blanks.
bool AllBlanks(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : TrimRight(text.substr(first));
}

// A text field value: control bytes (tabs of a folded header, a CR or LF from a decoded word)
// become blanks, leading and trailing blanks go, and the rest is cut to `max` bytes.
std::string FieldText(std::string text, std::size_t max) {
  BlankControlChars(text);
  text = Trim(text);
  if (text.size() > max) text.resize(max);
  return text;
}

std::string NulPadded(std::string_view text, std::size_t width) {
  std::string field(text);
  field.resize(width, '\0');
  return field;
}

// Eight bytes a step (a mail without a Message-ID has the CRC of its whole file): table k gives
// the CRC of a byte followed by k zero bytes.
std::uint32_t Crc32(std::string_view bytes) {
  static const std::array<std::array<std::uint32_t, 256>, 8> tables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, in += 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
                                     std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
          tables[4][low >> 24] ^ tables[3][in[4]] ^ tables[2][in[5]] ^ tables[1][in[6]] ^
          tables[0][in[7]];
  }
  for (; left > 0; --left, ++in) crc = tables[0][(crc ^ *in) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

// BASIC's Val on an address piece: leading blanks skipped, then the decimal digits.
long Digits(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0xFFFF) value = 0xFFFF;
  }
  return value;
}

// The net and node numbers of a FidoNet address ("2:222/333.4" has net 222 and node 333). An
// address without ":" cannot be split and fails.
void NetNode(std::string_view address, std::int16_t& net, std::int16_t& node) {
  const int colon = Instr(1, address, ":");
  if (colon == 0) {
    Fail(kErrIllegalFunctionCall, "FidoNet address without a zone: " + std::string(address));
  }
  const int slash = Instr(colon + 1, address, "/");
  const std::string netText =
      slash > 0 ? Mid(address, colon + 1, slash - colon - 1) : Mid(address, colon + 1);
  net = static_cast<std::int16_t>(static_cast<std::uint16_t>(Digits(netText)));
  node = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(slash > 0 ? Digits(Mid(address, slash + 1)) : 0));
}

// An address split at its point: the point part is what follows the first "." when that "."
// is not the last character.
struct PointSplit {
  std::string withoutPoint;
  std::string point;
};

PointSplit SplitPoint(std::string_view address) {
  const int dot = Instr(1, address, ".");
  if (dot > 0 && dot < static_cast<int>(address.size())) {
    return {Mid(address, 1, dot - 1), Mid(address, dot + 1)};
  }
  return {std::string(address), {}};
}

// The copy line of a To:, Reply-To: or From: header (only written with no address book). A
// line without an address in angle brackets is cut before its first comma, in place.
std::string CopyLine(Program& p, std::string& line) {
  const int lt = Instr(1, line, "<");
  const int gt = lt > 0 ? Instr(lt + 1, line, ">") : 0;
  const int colon = Instr(1, line, ":");
  if (lt > 0 && gt > 0) {
    std::string name = Trim(Mid(line, colon + 1, lt - colon - 1));
    if (!name.empty()) name = Trim(HeaderWord(p, name, kHeaderDecode));
    const std::string enclosed = name.empty() ? std::string() : " \"" + name + "\" ";
    std::string copy = std::string(1, kSoh) + Mid(line, 1, colon) + enclosed + " <" +
                       Mid(line, lt + 1, gt - lt - 1) + ">";
    BlankControlChars(copy);
    copy[0] = kSoh;
    return copy;
  }
  const int comma = Instr(1, line, ",");
  if (comma > 0) line = Mid(line, 1, comma - 1);
  std::string copy = std::string(1, kSoh) + line;
  BlankControlChars(copy);
  copy[0] = kSoh;
  return copy;
}

// The date conversion reads its fields by position from "Date: Fri, 2 Mar 2001 09:07:13", so
// the date as the mail writes it (no weekday, "Friday, 2 March 2001", "9:07:13", two-digit
// years, comments) is first read by the MIME reader and handed over in that one form. A date
// it cannot read is no date at all (the mail then has the date it was received), so one odd
// header neither stops the whole incoming scan nor gives the message a garbled date.
std::string DateText(Program& p, std::string line) {
  BlankControlChars(line);
  std::string canonical;
  if (line.size() <= 5 || !CanonicalMailDate(std::string_view(line).substr(5), canonical)) {
    return {};
  }
  return MailDate(p, "Date: " + canonical, 1);
}

// A local time in the one form the date conversion reads: "Fri, 2 Mar 2001 09:07:13 +0300".
std::string CanonicalDate(const LocalTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int offset = t.utc_offset_minutes < 0 ? -t.utc_offset_minutes : t.utc_offset_minutes;
  char out[64];
  std::snprintf(out, sizeof out, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                kDays[std::clamp(t.weekday, 0, 6)], t.day, kMonths[std::clamp(t.month, 1, 12) - 1],
                t.year, t.hour, t.minute, t.second, t.utc_offset_minutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return out;
}

// The date of a mail without a Date the conversion can read: when it was received. That is
// the date of its newest Received field with a date (each server puts its own on top: the
// first in the file is the newest; its date follows the last ";"), else the time its file was
// last written, when the e-mail client stored it.
std::string ReceivedDateText(Program& p, const MailView& view, std::string_view source) {
  for (const MailHeaderField& field : view.header()) {
    std::string name = field.name;
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (name != "received") continue;
    std::string value = field.value;
    BlankControlChars(value);
    const std::size_t semicolon = value.rfind(';');
    std::string canonical;
    if (semicolon != std::string::npos &&
        CanonicalMailDate(std::string_view(value).substr(semicolon + 1), canonical)) {
      return MailDate(p, "Date: " + canonical, 1);
    }
  }
  if (const std::optional<LocalTime> written = FileModifiedTime(p.fs, source)) {
    return MailDate(p, "Date: " + CanonicalDate(*written), 1);
  }
  return {};
}

// What the header pass gathers.
struct HeaderPass {
  std::string toCopy, replyToCopy, fromCopy;
  bool haveTo = false, haveReplyTo = false, haveSubject = false, haveDate = false, haveFrom = false;
  std::string subject, date;
  Sender sender;
  std::string intl, msgid, fmpt, topt;
  int count = 0;
};

// The MSGID's two words: the origin (the sender's FidoNet address, or the mail's own
// Message-ID, which a reply written in an editor copies into its REPLY kludge and so carries
// back to the export) and the serial.
struct MsgidWords {
  std::string origin;  // empty: the sender's address
  std::string serial;
};

void TakeFrom(Program& p, HeaderPass& h, std::string line, bool noBook, const MsgidWords& id,
              bool listMail) {
  if (noBook) h.fromCopy = CopyLine(p, line);
  h.sender = ResolveSender(p, line, listMail);
  const PointSplit from = SplitPoint(h.sender.address);
  const PointSplit own = SplitPoint(p.settings.ADDRESS);
  if (!from.point.empty()) h.fmpt = std::string(1, kSoh) + "FMPT " + from.point;
  if (!own.point.empty()) h.topt = std::string(1, kSoh) + "TOPT " + own.point;
  h.intl = std::string(1, kSoh) + "INTL " + own.withoutPoint + " " + from.withoutPoint;
  const std::string& origin = id.origin.empty() ? h.sender.address : id.origin;
  h.msgid = std::string(1, kSoh) + "MSGID: " + origin + " " + id.serial;
}

bool NamesCyrillicCharset(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* name : {"koi8", "windows-1251", "unknown", "cp866"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

// Old mail programs fold an encoded subject without the leading blank of a continuation
// line. Such a line is no header field of its own; while the subject's last piece names a
// Cyrillic charset, the next such line that holds an encoded word goes on the subject (the
// subject so far without its trailing blanks, then the decoded line), as the folded-subject
// rule has always read them.
void FoldedSubjectLines(Program& p, const MailView& view, const MailHeaderField& subject,
                        std::string& text) {
  const int headerEnd = view.headerBlankLine() > 0 ? view.headerBlankLine() - 1 : 0;
  std::string piece = subject.value;
  for (int n = subject.lastLine + 1; n <= headerEnd && NamesCyrillicCharset(piece); ++n) {
    bool field = false;
    for (const MailHeaderField& f : view.header()) field = field || f.firstLine == n;
    std::string line = Trim(view.Line(n));
    if (field || line.find("=?") == std::string::npos) break;
    BlankControlChars(line);
    text = TrimRight(text) + HeaderWord(p, line, kHeaderDecode);
    piece = line;
  }
}

HeaderPass ReadHeader(Program& p, const MailView& view, bool noBook, const MsgidWords& id) {
  HeaderPass h;
  // Ended by the empty line, or by the end of the file.
  h.count = view.headerBlankLine() > 0 ? view.headerBlankLine() : view.lineCount();
  int previousLast = 0;
  for (const MailHeaderField& field : view.header()) {
    // A line of blanks ends the header here, even where a MIME reader would take it as a
    // continuation; the field it stands in is still read (the blanks add nothing to it).
    int blank = 0;
    for (int n = previousLast + 1; n <= field.lastLine && blank == 0; ++n) {
      if (AllBlanks(view.Line(n))) blank = n;
    }
    previousLast = field.lastLine;
    if (blank > 0 && blank < field.firstLine) {
      h.count = blank;
      break;
    }
    if (!h.haveTo && field.name == "To") {
      h.haveTo = true;
      std::string copy = field.Line();
      if (noBook) h.toCopy = CopyLine(p, copy);
    }
    if (!h.haveReplyTo && field.name == "Reply-To") {
      h.haveReplyTo = true;
      std::string copy = field.Line();
      if (noBook) h.replyToCopy = CopyLine(p, copy);
    }
    if (!h.haveSubject && field.name == "Subject") {
      h.haveSubject = true;
      std::string value = field.value;
      BlankControlChars(value);
      value = Trim(value);
      if (!value.empty()) h.subject = HeaderWord(p, value, kHeaderDecode);
      FoldedSubjectLines(p, view, field, h.subject);
    }
    if (!h.haveDate && field.name == "Date") {
      h.haveDate = true;
      h.date = DateText(p, field.Line());
    }
    if (!h.haveFrom && field.name == "From") {
      h.haveFrom = true;
      std::string value = field.value;
      BlankControlChars(value);
      // The sender rules count positions from a line that begins with "From: ".
      TakeFrom(p, h, "From: " + Trim(value), noBook, id,
               FindField(view.header(), "List-Id") != nullptr);
    }
    if (blank > 0) {
      h.count = blank;
      break;
    }
    if (h.haveTo && h.haveSubject && h.haveDate && h.haveFrom) {
      h.count = field.lastLine;
      break;
    }
  }
  return h;
}

// The MSGID of a mail: the serial is the CRC-32 of the Message-ID, or of the whole file when
// the mail has none, so that every mail has its own and the same mail delivered twice keeps it.
// The origin is the Message-ID itself, "<local@domain>" as the mail writes it (the first such
// id of the field, comments and any other text left out); one holding a blank or a double
// quote is quoted, inner quotes doubled. A mail without one has the sender's address.
MsgidWords Msgid(const MailView& view, std::string_view data) {
  MsgidWords id;
  if (const MailHeaderField* field = FindField(view.header(), "Message-ID")) {
    std::string value = field->value;
    BlankControlChars(value);
    value = Trim(value);
    if (!value.empty()) {
      id.serial = Hex8(Crc32(value));
      const std::size_t open = value.find('<');
      const std::size_t close = open == std::string::npos ? open : value.find('>', open + 1);
      if (close != std::string::npos && value.find('@', open) < close) {
        const std::string msgid = value.substr(open, close - open + 1);
        if (msgid.find_first_of(" \"") == std::string::npos) {
          id.origin = msgid;
        } else {
          id.origin = "\"";
          for (char c : msgid) id.origin += c == '"' ? std::string("\"\"") : std::string(1, c);
          id.origin += '"';
        }
      }
      return id;
    }
  }
  id.serial = Hex8(Crc32(data));
  return id;
}

}  // namespace

std::string ImportTempPath(std::string_view target) {
  const std::size_t slash = target.rfind('\\');
  return std::string(slash == std::string_view::npos ? std::string_view()
                                                     : target.substr(0, slash + 1)) +
         "IMPORT.$$$";
}

bool HasAddressBook(Program& p) {
  return p.fs.IsFile(p.settings.WorkFolder + "address.lst");
}

void ImportMail(Program& p, std::string_view source, std::string_view target, bool flush) {
  ImportMail(p, source, target, ImportOptions{.flush = flush, .addressBook = HasAddressBook(p)});
}

bool ImportMail(Program& p, std::string_view source, std::string_view target,
                const ImportOptions& options) {
  const Settings& s = p.settings;
  const bool noBook = !options.addressBook;

  // The mail's bytes live in its view alone, and only until the body is prepared: a big mail
  // is not held twice, nor beside the message made of it.
  HeaderPass h;
  BodyEnding ending;
  const std::string bodyPath = s.WorkFolder + "message.tmp";
  {
    std::string data = p.fs.ReadAll(source);
    if (data.empty()) return false;  // nothing to import; the caller reports it
    const MailView view = MailView::Parse(std::move(data));
    h = ReadHeader(p, view, noBook, Msgid(view, view.Bytes()));
    if (h.date.empty()) h.date = ReceivedDateText(p, view, source);

    // A body from an earlier mail must never stand in for this one's.
    if (p.fs.IsFile(bodyPath)) p.fs.Delete(bodyPath);
    ending = PrepareBody(p, view, h.sender.address, h.count);
  }

  MsgHeader header;
  header.fromUserName = NulPadded(FieldText(h.sender.name, kNameMax), 36);
  header.toUserName = NulPadded(FieldText(s.USERNAME, kNameMax), 36);
  header.subject = NulPadded(FieldText(h.subject, kSubjectMax), 72);
  header.dateTime = h.date.empty() ? std::string(20, '\0') : h.date;
  if (h.haveFrom) NetNode(h.sender.address, header.origNet, header.origNode);
  NetNode(s.ADDRESS, header.destNet, header.destNode);
  header.attribute = kImportedAttributes;

  std::string bytes = EncodeMsgHeader(header);
  auto line = [&bytes](std::string_view text) {
    bytes += text;
    bytes += "\r\n";
  };
  line(h.intl);
  line(h.msgid);
  if (!h.fmpt.empty()) line(h.fmpt);
  if (!h.topt.empty()) line(h.topt);
  // The text is code page 866 whatever the mail's charset was: said the FidoNet way, so that
  // readers on other terminals show it right without guessing.
  line(std::string(1, kSoh) + "CHRS: CP866 2");
  if (noBook) {
    for (const std::string* copy : {&h.fromCopy, &h.toCopy, &h.replyToCopy}) {
      if (!copy->empty()) line(*copy);
    }
  }
  // A line that begins with SOH is a kludge, an order to the programs that read and pass on
  // the message: text from the mail never becomes one.
  bool endsBlank = false;  // an empty body, or one whose last line is not blank, gets one
  if (p.fs.IsFile(bodyPath)) {
    TextReader reader = p.fs.OpenText(bodyPath);
    while (!reader.Eof()) {
      std::string l = reader.ReadLine();
      std::replace(l.begin(), l.end(), kSoh, '@');
      endsBlank = AllBlanks(l);
      line(l);
    }
  }
  if (!endsBlank) line("");
  line(ending.tearline);
  line(ending.origin);

  // A message of this number that appeared since the scan numbered its batch (GoldED saving
  // a new one) is the user's: never replaced (the new file fails with 58).
  p.fs.WriteNew(target, bytes, options.flush);
  return true;
}

}  // namespace postrix
