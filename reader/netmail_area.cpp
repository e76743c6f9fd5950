#include "reader/netmail_area.h"

#include <algorithm>
#include <charconv>

#include "netmail/msg_numbers.h"
#include "platform/error.h"

namespace postrix {
namespace {

std::string UpperLatin(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// A message file's name: its decimal number and ".msg" (any case).
bool IsMessageName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  if (UpperLatin(name.substr(dot)) != ".MSG") return false;
  return std::all_of(name.begin(), name.begin() + static_cast<long>(dot),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool ReadInt(std::string_view& text, int& value) {
  std::size_t i = 0;
  long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 6)
    v = v * 10 + (text[i++] - '0');
  if (i == 0 || v > 65535) return false;
  value = static_cast<int>(v);
  text.remove_prefix(i);
  return true;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// KludgeText's value where it stands in its line.
std::optional<std::string_view> KludgeValue(const std::vector<std::string>& body,
                                            std::string_view keyword);

// The two addresses of an INTL kludge: destination, origin (zone:net/node each).
bool IntlAddresses(const std::vector<std::string>& body, FidoAddress& dest, FidoAddress& orig) {
  const auto intl = KludgeValue(body, "INTL");
  if (!intl) return false;
  const std::string_view value = Trimmed(*intl);
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return false;
  const auto d = ParseFidoAddress(value.substr(0, blank));
  const auto o = ParseFidoAddress(Trimmed(value.substr(blank)));
  if (!d || !o) return false;
  dest = *d;
  orig = *o;
  return true;
}

int PointKludge(const std::vector<std::string>& body, std::string_view keyword) {
  const auto value = KludgeValue(body, keyword);
  int point = 0;
  if (!value) return 0;
  std::string_view text = *value;
  return ReadInt(text, point) ? point : 0;
}

}  // namespace

std::optional<FidoAddress> ParseFidoAddress(std::string_view text) {
  FidoAddress a;
  int first = 0;
  if (!ReadInt(text, first)) return std::nullopt;
  if (!text.empty() && text[0] == ':') {
    a.zone = first;
    text.remove_prefix(1);
    if (!ReadInt(text, a.net)) return std::nullopt;
  } else {
    a.net = first;
  }
  if (text.empty() || text[0] != '/') return std::nullopt;
  text.remove_prefix(1);
  if (!ReadInt(text, a.node)) return std::nullopt;
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    if (!ReadInt(text, a.point)) return std::nullopt;
  }
  // A domain ("@fidonet") may follow; nothing else.
  if (!text.empty() && text[0] != '@') return std::nullopt;
  return a;
}

std::string FormatFidoAddress(const FidoAddress& a) {
  // Each number written straight into the text (a usual address fits in the string itself).
  std::string out;
  char number[12];
  const auto append = [&](int value) {
    out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
  };
  if (a.zone) {
    append(a.zone);
    out += ':';
  }
  append(a.net);
  out += '/';
  append(a.node);
  if (a.point) {
    out += '.';
    append(a.point);
  }
  return out;
}

std::optional<std::string> KludgeText(const std::vector<std::string>& body,
                                      std::string_view keyword) {
  const std::optional<std::string_view> value = KludgeValue(body, keyword);
  if (!value) return std::nullopt;
  return std::string(*value);
}

namespace {

std::optional<std::string_view> KludgeValue(const std::vector<std::string>& body,
                                            std::string_view keyword) {
  for (const std::string& line : body) {
    if (!IsKludgeLine(line)) {
      // A kludge line begins with its SOH, a tearline with "-".
      if (!line.empty() && line[0] == '-' && IsTearline(line)) break;
      continue;
    }
    // The keyword (as KludgeKeyword cuts it), read where it stands: `keyword` with or
    // without a colon.
    const std::string_view rest = std::string_view(line).substr(1);
    const std::string_view key = rest.substr(0, rest.find(' '));
    if (key != keyword &&
        !(key.size() == keyword.size() + 1 && key.starts_with(keyword) && key.back() == ':')) {
      continue;
    }
    std::string_view value = std::string_view(line).substr(std::min(line.size(), key.size() + 1));
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(' ')));
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::vector<AreaMessage> ListArea(Program& p, std::string_view folder,
                                  std::vector<DamagedMessage>* damaged) {
  std::vector<std::string> names;
  ListFilesByNumber(p, std::string(folder) + "*.msg", names);
  std::vector<AreaMessage> out;
  for (const std::string& name : names) {
    if (!IsMessageName(name)) continue;
    const std::string path = std::string(folder) + name;
    try {
      const std::uint64_t size = p.fs.Size(path);
      if (size < kMsgHeaderSize) {
        if (damaged) {
          damaged->push_back({path, "shorter than a message header (" + std::to_string(size) +
                                        " of " + std::to_string(kMsgHeaderSize) + " bytes)"});
        }
        continue;
      }
      AreaMessage m;
      m.number = FileNumber(name);
      m.path = path;
      m.size = size;
      m.header = ReadMsgHeader(p, path);
      out.push_back(std::move(m));
    } catch (const Failure& f) {
      if (damaged) damaged->push_back({path, f.what()});
    }
  }
  return out;
}

std::optional<std::string> FindMessage(Program& p, std::string_view folder, long long number) {
  if (number <= 0) return std::nullopt;
  const std::string path = std::string(folder) + std::to_string(number) + ".msg";
  if (p.fs.IsFile(path)) return path;
  // A name with leading zeros ("007.msg") is the same number.
  for (const AreaMessage& m : ListArea(p, folder)) {
    if (m.number == number) return m.path;
  }
  return std::nullopt;
}

AreaMessage ReadAreaMessage(Program& p, std::string_view path) {
  AreaMessage m;
  m.path = std::string(path);
  m.number = FileNumber(FileNamePart(path));
  m.size = p.fs.Size(path);
  if (m.size < kMsgHeaderSize) {
    Fail(kErrInputPastEnd, "shorter than a message header (" + std::to_string(m.size) + " of " +
                               std::to_string(kMsgHeaderSize) + " bytes)");
  }
  // Read once, header and body alike, where each read of its own would read the file again.
  std::string bytes = p.fs.ReadAll(path);
  if (bytes.size() < kMsgHeaderSize) {  // cut short since it was looked at
    Fail(kErrInputPastEnd, "shorter than a message header (" + std::to_string(bytes.size()) +
                               " of " + std::to_string(kMsgHeaderSize) + " bytes)");
  }
  m.header = DecodeMsgHeader(std::string_view(bytes).substr(0, kMsgHeaderSize));
  TextReader body(std::move(bytes), kMsgHeaderSize);
  while (!body.Eof()) m.body.push_back(body.ReadLine());
  return m;
}

bool IsToSend(const MsgHeader& h) {
  return (h.attribute & kAttrLocal) != 0;
}

bool IsReceived(const MsgHeader& h, std::string_view userName) {
  if (IsToSend(h)) return false;
  if (h.attribute & kAttrRecd) return true;
  return !userName.empty() && UpperLatin(MsgFieldText(h.toUserName)) == UpperLatin(userName);
}

bool IsNew(const MsgHeader& h, std::string_view userName) {
  return IsReceived(h, userName) && h.timesRead == 0;
}

bool MarkReadOnShow(MsgHeader& h, std::string_view userName) {
  if (!IsReceived(h, userName)) return false;
  if (h.timesRead < 32767) ++h.timesRead;
  if (!userName.empty() && UpperLatin(MsgFieldText(h.toUserName)) == UpperLatin(userName)) {
    h.attribute |= kAttrRecd;
  }
  return true;
}

long long AddMessage(Program& p, std::string_view folder, const MsgHeader& header,
                     const std::vector<std::string>& body) {
  std::string bytes = EncodeMsgHeader(header);
  for (const std::string& line : body) bytes += line + "\r\n";
  const std::string pattern = std::string(folder) + "*.msg";
  long long number = NextNumberAfter(p, pattern)(1);
  for (int attempt = 0;; ++attempt) {
    const std::string path = std::string(folder) + std::to_string(number) + ".msg";
    try {
      p.fs.WriteNew(path, bytes);
      return number;
    } catch (const Failure& f) {
      // Another program took the number meanwhile: the next one.
      if (f.code() != kErrFileExists || attempt >= 100) throw;
      number = std::max(number + 1, NextNumberAfter(p, pattern)(1));
    }
  }
}

namespace {

// One end of a message: the header's address, the INTL kludge's when there is one, and the
// point from FMPT (origin) or TOPT (destination).
std::string EndAddress(const AreaMessage& m, bool origin) {
  const MsgHeader& h = m.header;
  FidoAddress a = origin ? FidoAddress{h.origZone, static_cast<std::uint16_t>(h.origNet),
                                       static_cast<std::uint16_t>(h.origNode), h.origPoint}
                         : FidoAddress{h.destZone, static_cast<std::uint16_t>(h.destNet),
                                       static_cast<std::uint16_t>(h.destNode), h.destPoint};
  FidoAddress dest, orig;
  if (IntlAddresses(m.body, dest, orig)) a = origin ? orig : dest;
  if (const int point = PointKludge(m.body, origin ? "FMPT" : "TOPT")) a.point = point;
  return FormatFidoAddress(a);
}

}  // namespace

std::string OriginAddress(const AreaMessage& m) {
  return EndAddress(m, true);
}

std::string DestinationAddress(const AreaMessage& m) {
  return EndAddress(m, false);
}

}  // namespace postrix
