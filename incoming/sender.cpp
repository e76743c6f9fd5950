// The sender of a received e-mail as a FidoNet name and address.
//
// Positions follow the "From: " line the way the rules count them (1-based, the line begins
// with the six characters "From: "); Mid and Instr keep that visible.
#include "incoming/sender.h"

#include <algorithm>

#include "netmail/header_word.h"
#include "netmail/mailbox.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr std::string_view kGateName = "Gate Email-Fido";

std::string TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : TrimRight(text.substr(first));
}

// The same on a text made for it, trimmed where it is (no second copy).
std::string TrimRight(std::string&& text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return std::move(text);
}

std::string Trim(std::string&& text) {
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  return TrimRight(std::move(text));
}

// Position of the double quote that closes the quoted string opened at `open`, skipping
// quotes escaped with a backslash (the way mail programs write "Dmitry \"Dima\" Volkov"); 0
// when it is not closed.
int ClosingQuote(std::string_view line, int open) {
  for (int i = open + 1; i <= static_cast<int>(line.size()); ++i) {
    const char c = line[i - 1];
    if (c == '\\') {
      ++i;
    } else if (c == '"') {
      return i;
    }
  }
  return 0;
}

// A quoted display name without its backslash escapes.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The name as it goes into an address-book line: control bytes (a CR or LF from a decoded
// word would start a new entry) become blanks, and angle brackets, which would make the name
// read as an address, become parentheses.
std::string BookName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
    if (c == '<') c = '(';
    if (c == '>') c = ')';
  }
  return out;
}

// Appends one line to the address book file, starting it on a line of its own when the file
// does not end with a line end. Only the last byte is read: a backlog of mails from as many
// senders must not read the growing book once per new sender. The file is opened once, and
// the line (with the line end before it when one is missing) is added in one write.
// A book held in memory (FileSystem::KeepInMemory) is changed there: byte access would first
// write every held file out to the disk.
void AppendBookLine(Program& p, const std::string& path, std::string_view line) {
  auto added = [line](char last) {
    std::string bytes = last != 0 && last != '\n' && last != '\r' ? "\r\n" : "";
    bytes.append(line);
    return bytes + "\r\n";
  };
  if (p.fs.HeldInMemory(path)) {
    std::string text = p.fs.ReadAll(path);
    text += added(text.empty() ? 0 : text.back());
    p.fs.WriteAll(path, text);
    return;
  }
  BinaryFile book = p.fs.OpenBinary(path);
  const std::uint64_t size = book.Size();
  const std::string last = size > 0 ? book.Read(size - 1, 1) : std::string();
  book.Write(size, added(last.empty() ? 0 : last[0]));
  book.Close();
}

// True when the display name is a list's rewrite of the poster's name for DMARC ("Mikhail
// Novosyolov via samba-technical", Google Groups' "'Bob' via Group"): the mail then carries the
// list's own address.
bool SaysVia(std::string_view display) {
  constexpr std::string_view kVia = " via ";
  for (std::size_t at = display.find(' ');
       at != std::string_view::npos && display.size() - at >= kVia.size();
       at = display.find(' ', at + 1)) {
    if (SameFoldedLatin(display.substr(at, kVia.size()), kVia)) return true;
  }
  return false;
}

}  // namespace

Sender ResolveSender(Program& p, std::string_view fromLine, bool listMail) {
  const std::string_view line = fromLine;
  std::string email, display;

  // 1. The "<" after a quoted display name (a "<" inside the quotes is part of the name).
  const int quote1 = Instr(1, line, "\"");
  const int quote2 = quote1 > 0 ? ClosingQuote(line, quote1) : 0;
  const int lt = Instr(quote2 > 0 ? quote2 + 1 : 1, line, "<");
  if (lt > 0) {
    // 2. The address in angle brackets; the display name before it.
    const int gt = Instr(lt + 1, line, ">");
    email = TrimRight(gt > 0 ? Mid(line, lt + 1, gt - lt - 1) : Mid(line, lt + 1));
    if (lt > 8) {
      if (quote1 == 0) {
        display = TrimRight(Mid(line, 7, lt - 7));
      } else {
        display = TrimRight(Unescape(Mid(line, 8, lt - 10)));
      }
    }
  } else {
    // 3. A bare address, up to the first comma.
    const int comma = Instr(1, line, ",");
    email = TrimRight(comma > 0 ? Mid(line, 7, comma - 7) : Mid(line, 7));
  }

  // The form "address (Full Name)": the name in parentheses is no part of the address, for
  // the look-up as for learning.
  std::string commentName;
  if (display.empty()) {
    const int at = Instr(1, email, "@");
    const int open = at > 0 ? Instr(at, email, "(") : 0;
    const int close = open > 0 ? Instr(open, email, ")") : 0;
    if (open > 0 && close > 0) {
      commentName = Mid(email, open + 1, close - open - 1);
      email = Trim(Mid(email, 1, open - 1));
    }
  }
  email = Trim(email);
  // Only one bare mailbox is looked up or learned: text such as "a@x b@y" or "a@x,b@y" would
  // become the envelope of the user's replies, and every address in it a recipient.
  const bool mailbox = IsBareMailbox(email);
  const bool fromList = listMail || SaysVia(display);
  const bool gate = line.find(kGateName) != std::string::npos;

  // 4. The address book: the first entry whose address is the sender's, as a whole.
  if (mailbox) {
    const int n = p.AddressLookup.Find(p.AddressList, email);
    if (n >= 0) {
      const std::string& entry = p.AddressList[n];
      Sender s;
      const std::size_t bracket = entry.find('<');
      s.name = TrimRight(std::string_view(entry).substr(0, bracket));
      // The FidoNet address after the ">" starts one character before its ":" (a one-digit
      // zone).
      const std::size_t colon = entry.find(':', entry.find('>', bracket));
      if (colon != std::string::npos && colon > 0) {
        s.address = TrimRight(std::string_view(entry).substr(colon - 1));
      }
      if (Trim(s.address).empty()) s.address = p.settings.GateAddress;
      // A list's mail shows the poster's name it carries; the book gives only the FidoNet
      // address the user set for the list.
      if (fromList && !display.empty()) s.name = Trim(HeaderWord(p, display, kHeaderDecodeName));
      if (gate) s.name = std::string(kGateName);
      return s;
    }
  }

  // 5. Not in the book: the display name, the full name in parentheses, or the address.
  Sender s;
  if (!display.empty()) {
    s.name = display;
  } else if (!commentName.empty()) {
    s.name = commentName;
  } else {
    s.name = email;
  }
  // 6. The gateway's own mail, and the gateway's address for every sender not in the book.
  if (gate) s.name = std::string(kGateName);
  s.address = p.settings.GateAddress;

  // 7. Encoded words decoded; the decoder's closing blank is not part of the name.
  s.name = Trim(HeaderWord(p, s.name, kHeaderDecodeName));

  // 8. Learning: the sender goes into the book with no FidoNet address of its own. A list's
  // address is not learned: the name of one poster would stand for every later post, and a
  // netmail to that name would go to the whole list.
  const std::string bookPath = p.settings.WorkFolder + "ADDRESS.LST";
  if (mailbox && !fromList && s.name != kGateName && p.fs.IsFile(bookPath)) {
    const std::string entry = BookName(s.name) + " <" + email + ">";
    p.AddressList.push_back(entry);
    AppendBookLine(p, bookPath, entry);
  }
  return s;
}

}  // namespace postrix
