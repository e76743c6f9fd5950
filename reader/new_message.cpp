#include "reader/new_message.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>

#include "netmail/header_word.h"
#include "netmail/mailbox.h"
#include "netmail/msg_numbers.h"
#include "netmail/utf8_text.h"
#include "platform/error.h"
#include "textui/screen.h"
#include "tools/tools.h"

namespace postrix {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string UpperLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string Nul(std::string_view text, std::size_t max, std::size_t width) {
  std::string field(text.substr(0, max));
  field.resize(width, '\0');
  return field;
}

std::string TwoDigits(int n) {
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string Hex8(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

// A serial no other message of this user has: the time to the nanosecond, the process and a
// count, mixed (FNV-1a).
std::string NewSerial(std::string_view address) {
  static std::uint32_t count = 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  const std::string seed = std::string(address) + "|" + std::to_string(now) + "|" +
                           std::to_string(getpid()) + "|" + std::to_string(++count);
  std::uint32_t h = 2166136261u;
  for (char c : seed) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return Hex8(h);
}

FidoAddress AddressOr(std::string_view text, FidoAddress fallback) {
  return ParseFidoAddress(Trimmed(text)).value_or(fallback);
}

std::string ZoneNetNode(FidoAddress a) {
  a.point = 0;
  if (a.zone == 0) a.zone = 2;
  return FormatFidoAddress(a);
}

// The e-mail address of a header-line kludge ("From: \"Name\" <a@b>", "Reply-To: a@b").
std::string KludgeEmail(const std::vector<std::string>& body, std::string_view keyword) {
  const auto value = KludgeText(body, keyword);
  if (!value) return {};
  const std::size_t open = value->find('<');
  const std::size_t close = open == std::string::npos ? open : value->find('>', open);
  std::string address =
      close == std::string::npos ? Trimmed(*value) : value->substr(open + 1, close - open - 1);
  return IsPlainEmailAddress(address) ? address : std::string();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         UpperLatin(text.substr(0, prefix.size())) == UpperLatin(prefix);
}

}  // namespace

bool IsPlainEmailAddress(std::string_view text) {
  return IsBareMailbox(text) && text.find('"') == std::string_view::npos;
}

std::string BookAddressOf(const Program& p, std::string_view name) {
  const std::string wanted = UpperLatin(Trimmed(name));
  if (wanted.empty()) return {};
  for (const std::string& entry : p.AddressList) {
    const std::size_t open = entry.find('<');
    const std::size_t close = open == std::string::npos ? open : entry.find('>', open);
    if (close == std::string::npos) continue;
    if (UpperLatin(Trimmed(std::string_view(entry).substr(0, open))) == wanted) {
      return entry.substr(open + 1, close - open - 1);
    }
  }
  return {};
}

RecipientKind CheckRecipient(const Program& p, std::string_view to) {
  if (!BookAddressOf(p, to).empty()) return RecipientKind::kBookName;
  if (IsPlainEmailAddress(Trimmed(to))) return RecipientKind::kEmailAddress;
  return RecipientKind::kUnknown;
}

std::string FidoRecipientProblem(const Program& p, std::string_view name,
                                 std::string_view address) {
  const auto a = ParseFidoAddress(Trimmed(address));
  if (!a || a->net == 0) return "\"" + std::string(address) + "\" is no FidoNet address";
  if (IsPlainEmailAddress(Trimmed(name))) {
    return "an e-mail address goes through the gateway: leave out --address";
  }
  if (const std::string book = BookAddressOf(p, name); !book.empty()) {
    return "\"" + Trimmed(name) + "\" is a name of the address book, so the gateway would send " +
           "this netmail to " + book + " as e-mail";
  }
  return {};
}

std::string StoredDate(const Program& p) {
  const LocalTime t = p.clock.Now();
  return TwoDigits(t.day) + " " + kMonths[(t.month + 11) % 12] + " " + TwoDigits(t.year % 100) +
         "  " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second) +
         std::string(1, '\0');
}

NewMessage BuildMessage(Program& p, const Draft& d) {
  const Settings& s = p.settings;
  const FidoAddress own = AddressOr(s.ADDRESS, {});
  // Netmail for FidoNet goes to its own address (in the user's zone when it names none); the
  // rest to the gateway.
  FidoAddress dest = AddressOr(d.toAddress.empty() ? s.GateAddress : d.toAddress, {});
  if (!d.toAddress.empty() && dest.zone == 0) dest.zone = own.zone;
  NewMessage m;
  MsgHeader& h = m.header;
  h.fromUserName = Nul(s.USERNAME, kMsgNameMax, 36);
  h.toUserName = Nul(Trimmed(d.to), kMsgNameMax, 36);
  std::string subject = d.subject;
  if (!d.attachments.empty()) {
    subject.clear();
    for (const std::string& path : d.attachments) subject += (subject.empty() ? "" : " ") + path;
  }
  h.subject = Nul(subject, kMsgSubjectMax, 72);
  h.dateTime = StoredDate(p);
  h.origNet = static_cast<std::int16_t>(own.net);
  h.origNode = static_cast<std::int16_t>(own.node);
  h.destNet = static_cast<std::int16_t>(dest.net);
  h.destNode = static_cast<std::int16_t>(dest.node);
  h.replyTo = static_cast<std::int16_t>(d.replyTo > 0 && d.replyTo <= 32767 ? d.replyTo : 0);
  h.attribute = kAttrLocal | kAttrPrivate | (d.attachments.empty() ? 0 : kAttrFileAttached);

  const std::string soh(1, kSoh);
  std::vector<std::string>& b = m.body;
  b.push_back(soh + "INTL " + ZoneNetNode(dest) + " " + ZoneNetNode(own));
  if (own.point) b.push_back(soh + "FMPT " + std::to_string(own.point));
  if (dest.point) b.push_back(soh + "TOPT " + std::to_string(dest.point));
  b.push_back(soh + "MSGID: " + Trimmed(s.ADDRESS) + " " + NewSerial(s.ADDRESS));
  if (!d.replyId.empty()) b.push_back(soh + "REPLY: " + d.replyId);
  b.push_back(soh + "CHRS: CP866 2");
  // Without an address book the export takes the recipient from this kludge.
  if (d.toAddress.empty() && IsPlainEmailAddress(Trimmed(d.to))) {
    b.push_back(soh + "To: " + Trimmed(d.to));
  }
  for (std::string line : d.text) {
    // Text never becomes a kludge or ends the message early.
    for (char& c : line) {
      if (c == kSoh) c = '@';
    }
    if (IsTearline(line)) line.insert(line.begin(), ' ');
    b.push_back(line);
  }
  if (!b.back().empty()) b.push_back("");
  b.push_back("--- POSTRIX-msg " + Trimmed(p.VersionText));
  b.push_back(OriginLine(s.USERNAME, Trimmed(s.ADDRESS)));
  return m;
}

std::string Initials(std::string_view name) {
  // An e-mail address as the name: the initials of its local part.
  name = name.substr(0, name.find('@'));
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == ' ' || c == '.' || c == '_') {
      start = true;
    } else if (start && out.size() < 3) {
      out += static_cast<char>(UpperCp866(static_cast<std::uint8_t>(c)));
      start = false;
    } else {
      start = false;
    }
  }
  return out;
}

std::string QuoteLine(std::string_view line, std::string_view initials) {
  if (Trimmed(line).empty()) return {};
  // An earlier quote: up to a blank, a few letters, then ">" within the first columns.
  const std::size_t gt = line.find('>');
  if (gt != std::string_view::npos && gt <= 6) {
    const std::string_view before = line.substr(0, gt);
    const bool marks = before.find_first_of("<\"") == std::string_view::npos &&
                       Trimmed(before).find(' ') == std::string::npos;
    if (marks) {
      std::string out(line);
      out.insert(gt, ">");
      return out;
    }
  }
  return " " + std::string(initials) + "> " + std::string(line);
}

ReplyStart StartReply(const Program& p, const AreaMessage& original) {
  ReplyStart r;
  const std::string from = MsgFieldText(original.header.fromUserName);
  std::string email = KludgeEmail(original.body, "Reply-To");
  if (email.empty()) email = KludgeEmail(original.body, "From");
  if (email.empty()) email = BookAddressOf(p, from);
  if (IsPlainEmailAddress(from)) email = from;
  // The recipient field holds 35 characters; a longer address is found by the name.
  r.to = !email.empty() && email.size() <= kMsgNameMax ? email : from;
  // Netmail that did not come through the gateway is answered where it came from.
  const std::string origin = OriginAddress(original);
  const auto at = ParseFidoAddress(origin);
  const auto gate = ParseFidoAddress(Trimmed(p.settings.GateAddress));
  const bool fromGate =
      at && gate && at->net == gate->net && at->node == gate->node && at->point == gate->point;
  if (email.empty() && at && at->net != 0 && !fromGate) r.toAddress = origin;

  const std::string subject = MsgFieldText(original.header.subject);
  r.subject = StartsWithNoCase(subject, "Re:") ? subject : "Re: " + subject;
  if (const auto id = KludgeText(original.body, "MSGID")) r.replyId = Trimmed(*id);

  const std::string date = MsgFieldText(original.header.dateTime);
  r.quote.push_back("In a message of " + date.substr(0, 9) + ", " + from + " (" +
                    OriginAddress(original) + ") wrote:");
  r.quote.push_back("");
  const std::string initials = Initials(from);
  bool any = false;
  for (const std::string& line : original.body) {
    if (IsTearline(line)) break;
    if (IsKludgeLine(line) || line.starts_with("SEEN-BY:")) continue;
    if (!any && Trimmed(line).empty()) continue;  // blank lines before the text
    any = true;
    r.quote.push_back(QuoteLine(line, initials));
  }
  while (r.quote.size() > 2 && r.quote.back().empty()) r.quote.pop_back();
  r.quote.push_back("");
  return r;
}

std::string AttachmentPath(const Program& p, std::string_view hostPath) {
  std::string path(hostPath);
  for (char c : path) {
    if (c <= ' ' || c > '~' || c == '\\') return {};
  }
  std::string root = p.fs.CurrentDir();
  if (!root.ends_with('/')) root += '/';
  if (path.starts_with(root)) path = path.substr(root.size());
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// A file name in Latin letters for a copy in FILES: Cyrillic letters transliterated as the
// import transliterates DOS names (ё as e, the hard and soft signs left out), keeping their
// case, so "отчёт.txt" goes out as otcet.txt rather than as a row of "_".
std::string LatinFileName(std::string_view utf8) {
  std::string out;
  for (char c : Utf8ToCp866(utf8)) {
    const auto b = static_cast<std::uint8_t>(c);
    char latin = c;
    if (b >= 0x80 && b <= 0x9F) {
      latin = TranslitTable[b - 0x80];
    } else if ((b >= 0xA0 && b <= 0xAF) || (b >= 0xE0 && b <= 0xEF)) {
      latin = static_cast<char>(std::tolower(TranslitTable[b >= 0xE0 ? b - 0xE0 + 16 : b - 0xA0]));
    } else if (b == 0xF0 || b == 0xF1) {
      latin = b == 0xF0 ? 'E' : 'e';
    }
    if (latin != '`') out += latin;
  }
  return out;
}

std::string CopyIntoFiles(Program& p, std::string_view hostPath) {
  std::string bytes;
  if (!tools::ReadFileBytes(std::string(hostPath), bytes)) {
    Fail(kErrFileNotFound, "cannot read " + std::string(hostPath));
  }
  const std::string folder = p.settings.FILES;
  std::string name = tools::SafeLocalName(LatinFileName(hostPath));
  for (char& c : name) {
    if (c == ' ' || static_cast<std::uint8_t>(c) > '~') c = '_';
  }
  name = tools::FreeName(name, [&](const std::string& n) { return p.fs.Exists(folder + n); });
  p.fs.WriteNew(folder + name, bytes);
  return folder + name;
}

}  // namespace postrix
