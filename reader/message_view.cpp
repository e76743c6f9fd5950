#include "reader/message_view.h"

#include <algorithm>
#include <cstdint>

#include "reader/message_text.h"

namespace postrix {
namespace {

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
}

// The number of characters of UTF-8 text (every character one column).
std::size_t Columns(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
  }));
}

// UTF-8 text cut or padded to `width` columns, appended to `out`.
void AppendFit(std::string& out, std::string_view utf8, std::size_t width) {
  std::size_t columns = 0;
  std::size_t taken = 0;
  for (; taken < utf8.size(); ++taken) {
    const bool lead = (static_cast<std::uint8_t>(utf8[taken]) & 0xC0) != 0x80;
    if (lead && columns == width) break;
    if (lead) ++columns;
  }
  out.append(utf8.substr(0, taken));
  out.append(width - columns, ' ');
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto u = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Blanks for control bytes in a field or line shown to the user (a kludge's SOH excepted),
// from `from` on.
void MakePrintable(std::string& text, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (static_cast<std::uint8_t>(text[i]) < 32 && text[i] != '\t') text[i] = ' ';
  }
}

// Stored text appended to `out` as UTF-8 with its control bytes blanked.
void AppendPrintable(std::string& out, std::string_view stored, const StoredCharset& charset) {
  const std::size_t from = out.size();
  charset.AppendUtf8(out, stored);
  MakePrintable(out, from);
}

}  // namespace

std::string MessageMarks(const MsgHeader& h, std::string_view userName) {
  std::string marks = "   ";
  if (IsToSend(h)) {
    marks[0] = '>';
  } else if (h.attribute & kAttrSent) {
    marks[0] = 'S';
  } else if (IsNew(h, userName)) {
    marks[0] = '*';
  } else if (IsReceived(h, userName)) {
    marks[0] = 'R';
  }
  if (h.attribute & kAttrFileAttached) marks[1] = 'A';
  if (h.attribute & kAttrPrivate) marks[2] = 'P';
  return marks;
}

bool FieldsNeedBody(const MsgHeader& h) {
  return HasHighByte(h.fromUserName) || HasHighByte(h.toUserName) || HasHighByte(h.subject);
}

namespace {

// A header field's text (MsgFieldText) as UTF-8 with its control bytes blanked. The text is
// converted where it stands in the field unless it has control bytes within, which MsgFieldText
// blanks before the conversion.
std::string FieldUtf8(std::string_view raw, const StoredCharset& charset) {
  std::string_view text = raw.substr(0, raw.find('\0'));
  const auto control = [](char c) { return static_cast<std::uint8_t>(c) < 32; };
  const auto blank = [&](char c) { return c == ' ' || control(c); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out;
  if (std::any_of(text.begin(), text.end(), control)) {
    AppendPrintable(out, MsgFieldText(raw), charset);
  } else {
    AppendPrintable(out, text, charset);
  }
  return out;
}

}  // namespace

MessageFields FieldsOf(const AreaMessage& m) {
  const MsgHeader& h = m.header;
  const StoredCharset charset(FieldsNeedBody(h) ? MessageCharset(m.body) : "CP866");
  return {FieldUtf8(h.fromUserName, charset), FieldUtf8(h.toUserName, charset),
          FieldUtf8(h.subject, charset), FieldUtf8(h.dateTime, charset)};
}

std::string ListLine(const AreaMessage& m, std::string_view userName, int numberWidth, int width,
                     TerminalCharset charset) {
  const MessageFields f = FieldsOf(m);
  std::string number = std::to_string(m.number);
  if (static_cast<int>(number.size()) < numberWidth)
    number.insert(0, numberWidth - number.size(), ' ');
  // Made in one string, each part appended: the fields take at most `width` columns (or 12)
  // of at most four bytes each.
  std::string line = std::move(number);
  line.reserve(line.size() + 20 + 4 * static_cast<std::size_t>(std::max(width, 12) + 12));
  line += ' ';
  line += MessageMarks(m.header, userName);
  line += ' ';
  AppendFit(line, std::string_view(f.date).substr(0, 9), 9);
  line += ' ';
  const int used = static_cast<int>(Columns(line));
  const int rest = std::max(width - used, 12);
  const int name = std::clamp(rest / 4, 4, 20);
  const int subject = std::max(rest - 2 * (name + 1), 1);
  AppendFit(line, f.from, name);
  line += ' ';
  AppendFit(line, f.to, name);
  line += ' ';
  AppendFit(line, f.subject, subject);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (charset == TerminalCharset::kUtf8) return line;
  return Utf8ToTerminal(line, charset);
}

std::string ListJson(const std::vector<AreaMessage>& messages, std::string_view userName) {
  std::string out = "[";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const AreaMessage& m = messages[i];
    const MsgHeader& h = m.header;
    const MessageFields f = FieldsOf(m);
    auto flag = [](bool on) { return on ? "true" : "false"; };
    out += i ? ",\n " : "\n ";
    out += "{\"number\": " + std::to_string(m.number) + ", \"from\": " + JsonString(f.from) +
           ", \"to\": " + JsonString(f.to) + ", \"subject\": " + JsonString(f.subject) +
           ", \"date\": " + JsonString(f.date) + ", \"toSend\": " + flag(IsToSend(h)) +
           ", \"sent\": " + flag((h.attribute & kAttrSent) != 0) +
           ", \"received\": " + flag(IsReceived(h, userName)) +
           ", \"new\": " + flag(IsNew(h, userName)) +
           ", \"fileAttached\": " + flag((h.attribute & kAttrFileAttached) != 0) +
           ", \"private\": " + flag((h.attribute & kAttrPrivate) != 0) +
           ", \"timesRead\": " + std::to_string(h.timesRead) +
           ", \"attribute\": " + std::to_string(h.attribute) + "}";
  }
  return out + (messages.empty() ? "]\n" : "\n]\n");
}

std::string ShowText(const AreaMessage& m, std::string_view userName, bool kludges,
                     TerminalCharset charset) {
  const MessageFields f = FieldsOf(m);
  const std::string charsetName = MessageCharset(m.body);
  std::string marks;
  const MsgHeader& h = m.header;
  auto mark = [&marks](bool on, const char* word) {
    if (!on) return;
    if (!marks.empty()) marks += ", ";
    marks += word;
  };
  mark(IsToSend(h), "to send");
  mark((h.attribute & kAttrSent) != 0, "sent");
  mark(IsNew(h, userName), "new");
  mark(IsReceived(h, userName) && !IsNew(h, userName), "received");
  mark((h.attribute & kAttrFileAttached) != 0, "file attached");
  mark((h.attribute & kAttrPrivate) != 0, "private");

  // The header lines, each part appended to the one text.
  std::string out = "Message: ";
  out += std::to_string(m.number);
  if (!marks.empty()) out.append(" (").append(marks).append(")");
  out.append("\nFrom:    ").append(f.from).append(" (").append(OriginAddress(m));
  out.append(")\nTo:      ").append(f.to).append(" (").append(DestinationAddress(m));
  out.append(")\n").append(h.attribute & kAttrFileAttached ? "Files:   " : "Subject: ");
  out.append(f.subject).append("\nDate:    ").append(f.date).append("\n\n");
  // Each line converted on its own (a set's converter starts afresh at each), straight into
  // the text.
  const StoredCharset stored(charsetName);
  for (const std::string& line : m.body) {
    if (IsKludgeLine(line)) {
      if (kludges) {
        out += '@';
        AppendPrintable(out, std::string_view(line).substr(1), stored);
        out += '\n';
      }
      continue;
    }
    AppendPrintable(out, line, stored);
    out += '\n';
  }
  // The NUL GoldED writes after the last line reads as one empty line more.
  while (out.ends_with("\n\n")) out.pop_back();
  if (charset == TerminalCharset::kUtf8) return out;
  return Utf8ToTerminal(out, charset);
}

}  // namespace postrix
