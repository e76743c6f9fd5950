/*
 * Decides whether an outgoing netmail leaves as e-mail, is gateway mail lacking an address, or is
 * left to FidoNet, and builds the notice for the middle case. Recipients written in the text come
 * first: address lines, then the To kludge, both cut up by one list parser that keeps only entries
 * passing the e-mail test. Failing that, the header's recipient name is tested as an address and
 * then searched for in the address book. Only when all of these fail does the FidoNet destination
 * matter. The repeated book search keeps an index that it fills on first use and reads from then
 * on.
 */
#include "netmail/gateway_netmail.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "netmail/netmail_charset.h"
#include "netmail/utf8_text.h"
#include "textui/screen.h"

namespace postrix {
namespace {

// Only blanks are cut off: tabs and line-end characters stay. A text of nothing but blanks gives
// an empty string.
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string UpperLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The address of an entry that holds a name: the text in its first angle brackets.
std::optional<std::string> BracketedAddress(const std::string& entry) {
  const std::size_t open = entry.find('<');
  // Without a "<" the second search is skipped and `close` is npos too, so the one test below
  // covers both missing brackets.
  const std::size_t close = open == std::string::npos ? open : entry.find('>', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return entry.substr(open + 1, close - open - 1);
}

// The value of a "Name: value" line when its name is `name` (compared without case).
bool FieldValue(std::string_view line, std::string_view name, std::string& value) {
  // The line must be longer than the name, so a bare "To:" is no field, while "To: " is one with
  // an empty value. `value` is written only on a match.
  if (line.size() <= name.size() || UpperLatin(line.substr(0, name.size())) != UpperLatin(name)) {
    return false;
  }
  value = Trim(line.substr(name.size()));
  return true;
}

// A FidoNet address as numbers; -1 for a part that is not given.
struct Fido {
  long zone = -1, net = -1, node = -1, point = 0;
};

// Reads the leading digits and stops at the first other character, so "4441.12" gives 4441. No
// digit at the start, or a number above 65535, gives -1; testing the limit after each digit also
// keeps `n` from overflowing.
long Number(std::string_view text) {
  long n = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    any = true;
    if (n > 0xFFFF) return -1;
  }
  return any ? n : -1;
}

// "2:5020/4441.12" (the zone and the point may be left out).
Fido ParseFido(std::string_view text) {
  // For "2:5020/4441.12" the zone is 2, the net 5020, the node 4441 (Number stops at the dot) and
  // the point 12. Without a slash the net and node stay -1, though a zone already read is kept.
  Fido f;
  std::string t = Trim(text);
  const std::size_t colon = t.find(':');
  if (colon != std::string::npos) {
    f.zone = Number(t.substr(0, colon));
    t = t.substr(colon + 1);
  }
  const std::size_t slash = t.find('/');
  if (slash == std::string::npos) return f;
  f.net = Number(t.substr(0, slash));
  const std::string rest = t.substr(slash + 1);
  f.node = Number(rest);
  const std::size_t dot = rest.find('.');
  // A point that cannot be read counts as 0, the same as one left out.
  if (dot != std::string::npos) f.point = std::max(0L, Number(rest.substr(dot + 1)));
  return f;
}

// The value of the first kludge `keyword` (with or without its colon) before the tearline.
std::string Kludge(const std::vector<std::string>& body, std::string_view keyword) {
  for (const std::string& line : body) {
    if (IsTearline(line)) break;
    if (!IsKludgeLine(line)) continue;
    const std::string key = KludgeKeyword(line);
    // The value begins after the SOH and the keyword, whichever of the two spellings was found.
    if (key == keyword || key == std::string(keyword) + ":") return Trim(Mid(line, 2 + key.size()));
  }
  return {};
}

// True when the netmail goes to the gateway: to GateAddress, or to no address at all.
bool ToGateway(const Program& p, const MsgHeader& h, const std::vector<std::string>& body) {
  if (h.destNet == 0 && h.destNode == 0) return true;
  const Fido gate = ParseFido(p.settings.GateAddress);
  if (h.destNet != gate.net || h.destNode != gate.node) return false;
  // The zone from INTL (its first address is the destination), else the header's.
  const std::string intl = Kludge(body, "INTL");
  // For an INTL value "2:5020/1 2:5020/4441.0" only "2:5020/1" is parsed, giving zone 2. The zones
  // are compared only when both are known, so a missing zone on either side does not rule the
  // gateway out.
  long zone = intl.empty() ? h.destZone : ParseFido(intl.substr(0, intl.find(' '))).zone;
  if (zone > 0 && gate.zone > 0 && zone != gate.zone) return false;
  const std::string topt = Kludge(body, "TOPT");
  // A TOPT kludge overrides the header's point. A GateAddress without a point has point 0 and so
  // matches only mail to the node itself.
  const long point = topt.empty() ? h.destPoint : std::max(0L, Number(topt));
  return point == gate.point;
}

}  // namespace

std::vector<MailAddress> ParseAddressList(std::string_view list) {
  std::vector<MailAddress> out;
  std::string piece;
  bool quoted = false, angle = false;
  // Turns the collected piece into one entry and clears it for the next. It runs at each
  // separating comma and once more after the loop, because no comma follows the last entry.
  auto take = [&] {
    const std::string entry = Trim(piece);
    piece.clear();
    const std::size_t open = entry.find('<');
    const std::size_t close = open == std::string::npos ? open : entry.find('>', open + 1);
    MailAddress a;
    if (close != std::string::npos) {
      a.address = Trim(entry.substr(open + 1, close - open - 1));
      a.name = Trim(entry.substr(0, open));
      // The length test keeps a name that is a single quote mark from being taken as both the
      // opening and the closing one.
      if (a.name.size() >= 2 && a.name.front() == '"' && a.name.back() == '"') {
        a.name = a.name.substr(1, a.name.size() - 2);
      }
    } else {
      a.address = entry;
    }
    // Empty pieces, as a trailing comma leaves, are dropped here as well, since they hold no "@".
    if (IsEmailAddress(a.address)) out.push_back(a);
  };
  for (char c : list) {
    if (c == '"' && !angle) quoted = !quoted;
    if (c == '<' && !quoted) angle = true;
    if (c == '>' && !quoted) angle = false;
    if (c == ',' && !quoted && !angle) {
      take();
      continue;
    }
    piece += c;
  }
  take();
  return out;
}

AddressLines ReadAddressLines(const std::vector<std::string>& body) {
  AddressLines lines;
  // Kludges at the top are stepped over but not counted in `lines`, so a caller that removes the
  // address lines has to start at the first line that is no kludge.
  std::size_t first = 0;
  while (first < body.size() && IsKludgeLine(body[first])) ++first;
  std::string value;
  if (first >= body.size() || !FieldValue(body[first], "To:", value)) return lines;
  lines.to = ParseAddressList(value);
  if (lines.to.empty()) return lines;  // a text that begins with "To:", not an address line
  std::size_t n = first + 1;
  for (; n < body.size(); ++n) {
    // Cc and Bcc lines may be mixed and repeated, and their addresses add up. One without a usable
    // address still belongs to the block and is counted.
    if (FieldValue(body[n], "Cc:", value)) {
      for (MailAddress& a : ParseAddressList(value)) lines.cc.push_back(a);
    } else if (FieldValue(body[n], "Bcc:", value)) {
      for (MailAddress& a : ParseAddressList(value)) lines.bcc.push_back(a);
    } else {
      break;
    }
  }
  if (n < body.size() && Trim(body[n]).empty()) ++n;  // the empty line that sets them off
  // With one kludge, then "To:", "Cc:", an empty line and the text, `first` is 1 and `n` ends at
  // 4, which gives 3 lines.
  lines.lines = n - first;
  return lines;
}

std::string ToKludge(const std::vector<std::string>& body) {
  for (const std::string& line : body) {
    if (IsTearline(line)) break;
    // Unlike the address lines, the keyword is compared with its case. The line is returned with
    // its SOH, which the reader of the list has to skip.
    if (IsKludgeLine(line) && KludgeKeyword(line) == "To:") return line;
  }
  return {};
}

bool IsEmailAddress(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 >= text.size()) return false;
  if (text.find('@', at + 1) != std::string_view::npos) return false;
  for (char c : text) {
    // Without the unsigned cast, bytes above 127 could be negative where char is signed and would
    // be refused as control characters.
    const auto u = static_cast<std::uint8_t>(c);
    if (u <= 32 || u == 127 || c == '<' || c == '>' || c == ',' || c == '"') return false;
  }
  return true;
}

std::string FirstGatewayWayAddress(const std::vector<std::string>& body) {
  if (const AddressLines lines = ReadAddressLines(body); !lines.to.empty()) {
    return lines.to.front().address;
  }
  if (const std::string kludge = ToKludge(body); !kludge.empty()) {
    // The SOH and "To:" take four characters, so the list begins at the fifth.
    if (const auto list = ParseAddressList(Mid(kludge, 5)); !list.empty()) {
      return list.front().address;
    }
  }
  return {};
}

// Whether `text` holds `upper` (Latin letters in upper case) with Latin letters in any case.
bool ContainsUpperLatin(std::string_view text, std::string_view upper) {
  // Only `text` is folded, so `upper` must come in upper case already. Letters outside a-z have to
  // match byte for byte.
  const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (upper.size() > text.size()) return false;
  for (std::size_t at = 0; at + upper.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < upper.size() && up(text[at + i]) == upper[i]) ++i;
    if (i == upper.size()) return true;
  }
  return false;
}

std::string LookUpAddress(const std::vector<std::string>& book, std::string_view name) {
  // An empty name would be found in every entry and return the first address in the book.
  if (name.empty()) return {};
  const std::string wanted = UpperLatin(name);
  for (const std::string& entry : book) {
    // The name may stand anywhere in the entry, even as part of a longer name or in the address,
    // so the order of the book decides between several matches.
    if (!ContainsUpperLatin(entry, wanted)) continue;
    if (std::optional<std::string> address = BracketedAddress(entry)) return *address;
  }
  return {};
}

std::string NameLookup::Find(std::string_view name) const {
  if (name.empty()) return {};
  const std::string wanted = UpperLatin(name);
  // A NUL in the name could match across two entries: such a name goes the plain way.
  if (wanted.find('\0') != std::string::npos) return LookUpAddress(book_, name);
  // The index is filled inside a const method and without a lock. With entries of 10 and 20
  // characters, the second starts at 11, after the first one's NUL.
  if (!made_) {
    for (const std::string& entry : book_) {
      starts_.push_back(upper_.size());
      upper_ += UpperLatin(entry);
      upper_ += '\0';
    }
    made_ = true;
  }
  auto search = [&](std::size_t from) {
    const void* hit =
        ::memmem(upper_.data() + from, upper_.size() - from, wanted.data(), wanted.size());
    return hit == nullptr ? std::string::npos
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - upper_.data());
  };
  // The last start not beyond the hit marks its entry: with starts 0 and 11, a hit at 14 is in
  // entry 1. The NUL between entries keeps a match from spanning two of them.
  for (std::size_t pos = 0; (pos = search(pos)) != std::string::npos;) {
    // The entry the name was found in; an entry without an address gives way to later ones.
    const std::size_t n = static_cast<std::size_t>(
        std::upper_bound(starts_.begin(), starts_.end(), pos) - starts_.begin() - 1);
    // The address comes from the book itself, because the index holds it in upper case.
    if (std::optional<std::string> address = BracketedAddress(book_[n])) return *address;
    if (n + 1 >= starts_.size()) break;
    // Going on at the next entry's start skips further hits in an entry already found to have no
    // address.
    pos = starts_[n + 1];
  }
  return {};
}

namespace {

// ClassifyOutgoing with the address book looked up by `lookUp` (name -> address).
template <typename LookUp>
OutgoingKind Classify(const Program& p, const MsgHeader& header,
                      const std::vector<std::string>& body, const LookUp& lookUp) {
  std::string name = MsgFieldText(header.toUserName);
  // The address book is code page 866: a name in another set is looked up as it reads there.
  if (const std::string set = NetmailCharset(body); !set.empty()) {
    name = Utf8ToCp866(NetmailTextToUtf8(set, name));
  }
  // The book search stands last, so it is skipped when the text or the name itself already gives
  // an address.
  if (!FirstGatewayWayAddress(body).empty() || IsEmailAddress(name) || !lookUp(name).empty()) {
    return OutgoingKind::kEmail;
  }
  return ToGateway(p, header, body) ? OutgoingKind::kNoAddress : OutgoingKind::kFidoNet;
}

}  // namespace

OutgoingKind ClassifyOutgoing(const Program& p, const MsgHeader& header,
                              const std::vector<std::string>& body) {
  return Classify(p, header, body,
                  [&p](std::string_view name) { return LookUpAddress(p.AddressList, name); });
}

OutgoingKind ClassifyOutgoing(const Program& p, const NameLookup& names, const MsgHeader& header,
                              const std::vector<std::string>& body) {
  return Classify(p, header, body, [&names](std::string_view name) { return names.Find(name); });
}

std::string NoAddressNotice(const Program& p, std::string_view name, std::string_view recipient,
                            std::string_view subject, std::uint32_t serial) {
  const Settings& s = p.settings;
  const Fido own = ParseFido(s.ADDRESS);
  const Fido gate = ParseFido(s.GateAddress);
  // Cuts to one less than the width and fills up with NULs, so the field has its exact size and
  // ends in at least one NUL: "POSTRIX" becomes 7 letters and 29 NULs.
  auto text = [](std::string_view t, std::size_t width) {
    std::string field(t.substr(0, std::min(t.size(), width - 1)));
    field.resize(width, '\0');
    return field;
  };
  const std::string who = recipient.empty() ? std::string("(no name)") : std::string(recipient);
  MsgHeader h;
  h.fromUserName = text("POSTRIX", 36);
  h.toUserName = text(s.USERNAME, 36);
  // The fixed words take 32 of the 71 usable characters, so a recipient's name is cut after 39.
  h.subject = text("Not sent: no e-mail address for " + who, 72);
  const LocalTime t = p.clock.Now();
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[24];
  // Month 1 picks index 0 and month 12 index 11. The remainders by 100 hold each number to two
  // digits, so the text is 19 characters long.
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", t.day % 100,
                kMonths[(t.month + 11) % 12], t.year % 100, t.hour % 100, t.minute % 100,
                t.second % 100);
  // Building a string from `date` drops its terminator; it is put back to make the field 20 bytes.
  h.dateTime = std::string(date) + '\0';
  h.destNet = static_cast<std::int16_t>(own.net);
  h.destNode = static_cast<std::int16_t>(own.node);
  h.origNet = static_cast<std::int16_t>(gate.net);
  h.origNode = static_cast<std::int16_t>(gate.node);
  h.attribute = kImportedAttributes;  // for the user to read; never marked for sending

  // INTL carries addresses without a point, "2:5020/4441" for "2:5020/4441.12"; the user's own
  // point goes into TOPT below.
  auto withoutPoint = [](std::string_view a) { return Trim(a.substr(0, a.find('.'))); };
  char hex[12];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(serial));
  const std::string soh(1, kSoh);
  std::vector<std::string> lines = {
      soh + "INTL " + withoutPoint(s.ADDRESS) + " " + withoutPoint(s.GateAddress),
      soh + "MSGID: " + Trim(s.GateAddress) + " " + hex,
  };
  if (own.point > 0) lines.push_back(soh + "TOPT " + std::to_string(own.point));
  // The name, recipient and subject are inserted below unchanged, so they have to be passed in
  // code page 866 to agree with this line.
  lines.push_back(soh + "CHRS: CP866 2");
  const std::string example = recipient.empty() ? std::string("Name") : std::string(recipient);
  for (const std::string& l : {
           "Your netmail " + std::string(name) + " to \"" + who + "\" (subject \"" +
               std::string(subject) + "\") was not sent:",
           std::string("no e-mail address is known for this recipient."),
           std::string(),
           std::string("To send it, add the recipient to the address book (ADDRESS.LST in the"),
           std::string("main menu, the file work\\address.lst): one line with the name, a blank"),
           std::string("and the e-mail address in angle brackets, for example"),
           std::string(),
           "  " + example + " <name@example.org>",
           std::string(),
           std::string("or write the address in a first line of the text: To: name@example.org"),
           std::string("The netmail stays marked for sending and goes out with the next mail"),
           std::string("exchange that finds the address."),
           std::string(),
           "--- POSTRIX " + Trim(p.VersionText),
       }) {
    lines.push_back(l);
  }
  std::string bytes = EncodeMsgHeader(h);
  for (const std::string& l : lines) bytes += l + "\r\n";
  return bytes;
}

}  // namespace postrix
