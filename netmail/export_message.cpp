#include "netmail/export_message.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "netmail/gateway_netmail.h"
#include "netmail/header_word.h"
#include "netmail/mail_date.h"
#include "netmail/mailbox.h"
#include "netmail/message_id.h"
#include "netmail/msg_header.h"
#include "netmail/netmail_charset.h"
#include "netmail/quoted_printable.h"
#include "netmail/tool_calls.h"
#include "netmail/utf8_text.h"
#include "platform/error.h"
#include "textui/screen.h"
#include "tools/tools.h"

namespace postrix {
namespace {

constexpr std::string_view kBoundary = "------------3CA063F549F8";
constexpr std::string_view kEightBit = "Content-Transfer-Encoding: 8bit";
constexpr std::string_view kQuotedPrintable = "Content-Transfer-Encoding: quoted-printable";

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) > 127; });
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The attachment paths of a FileAttached subject: its words, a run of blanks one separator.
std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(' ', pos)) != std::string_view::npos) {
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// With FAKEORIGIN the mail tells the netmail's tearline and origin instead of its own kludges.
struct FakeOrigin {
  std::string tearline;  // the text after "--- ", less its last character
  std::string origin;    // the text of " * Origin: " up to the address in brackets
};

// The last tearline and origin line of the body. Lines too short for the rule ("--- " alone,
// " * Origin:" with nothing after it) give what they hold, the empty text at the least.
FakeOrigin ReadFakeOrigin(const std::vector<std::string>& lines) {
  FakeOrigin fake;
  for (const std::string& line : lines) {
    const int length = static_cast<int>(line.size());
    if (IsTearline(line)) fake.tearline = Mid(line, 5, std::max(0, length - 5));
    if (IsOriginLine(line)) {
      const int paren = Instr(1, line, "(");
      fake.origin =
          paren >= 12 ? Mid(line, 12, paren - 12) : Mid(line, 12, std::max(0, length - 12));
    }
  }
  return fake;
}

// The value of the first kludge `keyword` before the tearline ("MSGID: 2:5020/1 4f1a2b3c").
// GoldED writes "MSGID:", our import "MSGID" without the colon: both count.
std::string KludgeValue(const std::vector<std::string>& lines, std::string_view keyword) {
  const std::string colon = std::string(keyword) + ":";
  for (const std::string& line : lines) {
    if (IsTearline(line)) break;
    const std::string key = KludgeKeyword(line);
    if (IsKludgeLine(line) && (key == keyword || key == colon)) {
      return Trim(Mid(line, static_cast<int>(key.size()) + 2));
    }
  }
  return {};
}

// The file name of an attachment in its part header. The mail is converted by then, so a name
// with bytes above 127 would stay in code page 866 as raw 8-bit bytes: it is given as an
// encoded word in Content-Type (which most clients read) and by the standard parameter form
// charset''%XX in Content-Disposition (which the others read); an ASCII name as it is.
struct AttachmentName {
  std::string word;              // for name="..."
  std::string parameter;         // filename="..." or filename*=charset''...
  std::string charset, encoded;  // of the second form: the set and the %XX text
};

// The Content-Disposition lines of an attachment. A name too long for one line is given in
// numbered pieces, filename*0*=charset''...; filename*1*=..., a line each, cut between
// characters (never inside a %XX).
std::vector<std::string> DispositionLines(const AttachmentName& name) {
  const std::string whole = "Content-Disposition: inline; " + name.parameter;
  if (whole.size() <= kMaxHeaderLine || name.encoded.empty()) return FoldHeaderLine(whole);
  std::vector<std::string> lines = {"Content-Disposition: inline;"};
  std::size_t pos = 0;
  for (int n = 0; pos < name.encoded.size(); ++n) {
    std::string line =
        " filename*" + std::to_string(n) + "*=" + (n == 0 ? name.charset + "''" : "");
    while (pos < name.encoded.size()) {
      const std::size_t step = name.encoded[pos] == '%' ? 3 : 1;
      if (line.size() + step + 1 > kMaxHeaderLine) break;
      line += name.encoded.substr(pos, step);
      pos += step;
    }
    lines.push_back(line + (pos < name.encoded.size() ? ";" : ""));
  }
  return lines;
}

AttachmentName NameOfAttachment(const std::string& name, const MailCharsetText& text) {
  if (!HasHighByte(name)) return {name, "filename=\"" + name + "\"", {}, {}};
  std::string word = JoinedEncodedWords(text.bytes, text.charset);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char c : text.bytes) {
    const auto u = static_cast<std::uint8_t>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    encoded += plain ? std::string(1, c) : std::string{'%', kHex[u >> 4], kHex[u & 15]};
  }
  return {word, "filename*=" + text.charset + "''" + encoded, text.charset, encoded};
}

// The outbox files of one export: final names, and the name the mail is written and converted
// under until it is whole, which the e-mail client does not take for mail ("*.txt", "*.wrk").
// The envelope needs no tool: it is written whole under its own name at once.
struct OutboxFiles {
  std::string mail, envelope, mailTemp;
};

OutboxFiles OutboxFilesFor(std::string_view mailPath) {
  std::string_view stem = mailPath;  // up to and including the dot
  bool dotted = true;                // false: a dot goes after the stem
  const int txt = FindTextNoCase(1, mailPath, ".txt");
  if (txt > 0) {
    stem = mailPath.substr(0, static_cast<std::size_t>(txt));
  } else {
    const std::size_t dot = mailPath.rfind('.');
    const std::size_t slash = mailPath.rfind('\\');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
      dotted = false;
    else
      stem = mailPath.substr(0, dot + 1);
  }
  const auto named = [&](std::string_view extension) {
    std::string path;
    path.reserve(stem.size() + 1 + extension.size());
    path += stem;
    if (!dotted) path += '.';
    path += extension;
    return path;
  };
  return {std::string(mailPath), named("wrk"), named("tx$")};
}

// The name part of a path as a listing gives it: Latin letters in upper case.
std::string ListedName(std::string_view path) {
  std::string name = FileNamePart(path);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The text part of a converted mail made quoted-printable.
void EncodeTextPart(std::string& mail);

// One export: the values the steps share and the mail's lines as they are built.
class Export {
 public:
  // `scan` null: the export looks everything up itself.
  Export(Program& p, const ExportScan* scan, std::string_view messagePath)
      : p_(p),
        calls_(scan != nullptr && scan->calls != nullptr ? *scan->calls : ownCalls_.emplace(p)),
        scan_(scan),
        messagePath_(messagePath) {}

  // Nothing when the mail and its envelope are written; the failure the message causes.
  std::optional<Failure> Run(std::string_view mailPath);

 private:
  void ReadHeader();
  void ReadCharset();
  std::string Own(std::string_view cp866) const;
  std::string Words(std::string_view text, std::size_t room, bool atBlanks = false);
  std::string DisplayName(std::string_view name);
  std::string HeaderText(std::string_view text, std::string_view prefix);
  std::string KludgeHeader(std::string_view line, std::string_view keyword);
  MailCharsetText InMailCharset(std::string_view text);
  void AddField(std::initializer_list<std::string_view> parts);
  void WriteAddresses();
  bool WriteGatewayTo();
  std::string AddressList(const std::vector<MailAddress>& addresses);
  void WriteFrom();
  void HandleKludge(const std::string& line);
  void HandleAddressKludge(const std::string& line, const std::string& keyword);
  void WriteHeaderBlock();
  std::optional<Failure> WriteFiles(const OutboxFiles& files);
  std::optional<Failure> AppendAttachments(const std::string& path);
  // One line of the mail; a line of the text part (after its header) too long for a mail line
  // makes the text part quoted-printable.
  void Add(std::string_view line) {
    longLines_ = longLines_ || (headerWritten_ && line.size() > kMaxMailLineBytes);
    mail_ += line;
    mail_ += "\r\n";
  }
  const std::string& Work() const { return p_.settings.WorkFolder; }
  // Looked at once per export when no scan has looked.
  bool Windows() {
    if (!windows_) {
      windows_ = scan_ != nullptr ? scan_->windows : p_.fs.IsFile(Work() + "dos_koi.old");
    }
    return *windows_;
  }
  bool InOutbox(const std::string& path) const {
    return scan_ != nullptr ? scan_->outboxNames.contains(ListedName(path)) : p_.fs.IsFile(path);
  }
  // Given on to the header words.
  std::optional<bool> KnownWindows() { return Windows(); }

  Program& p_;
  std::optional<InMemoryCalls> ownCalls_;  // without a scan's
  InMemoryCalls& calls_;                   // our own tools' calls done in memory, judged once
  const ExportScan* scan_;
  std::optional<bool> windows_;  // Windows(), once looked at
  std::string messagePath_;
  std::string message_;  // the message file's bytes, read once
  std::string recipientName_, subject_, recipientAddress_;
  std::vector<std::string> attachments_;
  std::vector<std::string> body_;
  FakeOrigin fake_;
  bool subjectWritten_ = false, dateWritten_ = false, mailerWritten_ = false;
  bool headerWritten_ = false;
  bool fromWritten_ = false;
  bool addressBook_ = false;
  AddressLines textTo_;              // the recipients at the top of the text
  std::string toKludge_;             // the first To kludge, whole
  bool toWritten_ = false;           // the To line is in the mail
  std::vector<std::string> moreTo_;  // recipients after the first: the envelope's later lines
  std::string set_;    // the netmail's character set when a kludge names one (C library name)
  bool utf8_ = false;  // its text does not fit the mail character set: the mail goes as UTF-8
  tools::Charset mailSet_ = tools::Charset::kKoi8r;
  std::string field_;           // the header field AddField folds
  std::string mail_;            // the mail's lines as written before the conversion, CR LF each
  std::size_t encodingAt_ = 0;  // where the text part's transfer encoding line begins in it
  bool longLines_ = false;      // a text line too long for a mail line
};

void Export::ReadHeader() {
  const MsgHeader header = DecodeMsgHeader(message_);
  recipientName_ = MsgFieldText(header.toUserName);
  subject_ = MsgFieldText(header.subject);
  if (header.attribute & kAttrFileAttached) {
    attachments_ = SplitAtBlanks(subject_);
    subject_.clear();
    for (const std::string& path : attachments_) subject_ += FileNamePart(path) + " ";
  }
}

// A netmail whose CHRS or CODEPAGE kludge names another set than code page 866 is read in
// that set. When all its text fits code page 866 and the mail character set, it is taken into
// code page 866 and goes the usual way; otherwise the mail is written in UTF-8.
void Export::ReadCharset() {
  set_ = NetmailCharset(body_);
  if (set_.empty()) return;
  subject_ = NetmailTextToUtf8(set_, subject_);
  recipientName_ = NetmailTextToUtf8(set_, recipientName_);
  for (std::string& line : body_) line = NetmailTextToUtf8(set_, line);
  mailSet_ = Windows() ? tools::Charset::kWin1251 : tools::Charset::kKoi8r;
  const tools::Charset mail = mailSet_;
  std::string subject, name;
  std::vector<std::string> body(body_.size());
  bool fits =
      Utf8ToCp866Exactly(subject_, mail, subject) && Utf8ToCp866Exactly(recipientName_, mail, name);
  for (std::size_t i = 0; fits && i < body_.size(); ++i) {
    fits = Utf8ToCp866Exactly(body_[i], mail, body[i]);
  }
  if (!fits) {
    utf8_ = true;
    return;
  }
  subject_ = std::move(subject);
  recipientName_ = std::move(name);
  body_ = std::move(body);
}

// A text of the program's own (code page 866) in the mail's working set.
std::string Export::Own(std::string_view cp866) const {
  return utf8_ ? NetmailTextToUtf8("CP866", cp866) : std::string(cp866);
}

// Encoded words for a text with bytes above 127, the first at most `room` characters; the
// text as it is otherwise.
std::string Export::Words(std::string_view text, std::size_t room, bool atBlanks) {
  if (!HasHighByte(text)) return std::string(text);
  if (!utf8_) return HeaderWords(p_, text, room, atBlanks, KnownWindows(), &calls_);
  return JoinedEncodedWords(text, "utf-8", room, atBlanks);
}

// The room the first word has on a line that begins with `prefix`.
std::size_t RoomAfter(std::string_view prefix) {
  return prefix.size() < kMaxHeaderLine ? kMaxHeaderLine - prefix.size() : 0;
}

// A display name for From, To and Reply-To: encoded words when it has bytes above 127,
// otherwise a quoted string (quotes and backslashes in it escaped). A name that one word holds
// is one word (the line is folded before it when needed); a longer one is cut after blanks.
std::string Export::DisplayName(std::string_view name) {
  if (HasHighByte(name)) {
    std::string word = Words(name, kMaxEncodedWord, true);
    if (word.starts_with("=?")) return word;
  }
  std::string quoted;
  quoted.reserve(name.size() + 8);
  quoted += '"';
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// An unstructured header text (subject, organization, mailer) after `prefix`: encoded when it
// has bytes above 127, so that no raw 8-bit byte reaches the header.
std::string Export::HeaderText(std::string_view text, std::string_view prefix) {
  return Words(text, RoomAfter(prefix));
}

// A kludge line carrying a header line whose text may be 8-bit: "Keyword: text".
std::string Export::KludgeHeader(std::string_view line, std::string_view keyword) {
  // The text after the keyword and its blank (Mid from keyword.size() + 3), where it stands.
  const std::string_view text = line.substr(std::min(line.size(), keyword.size() + 2));
  const bool blank = keyword.size() + 1 < line.size() && line[keyword.size() + 1] == ' ';
  if (!HasHighByte(text) || !blank) return std::string(line.substr(1));
  const std::string prefix = std::string(keyword) + " ";
  return prefix + HeaderText(text, prefix);
}

// A text (an attached file's name) as the mail's character set has it.
MailCharsetText Export::InMailCharset(std::string_view text) {
  if (utf8_) return {"utf-8", std::string(text)};
  std::optional<MailCharsetText> converted = ToMailCharset(p_, text, KnownWindows(), &calls_);
  if (!converted) Fail(kErrDeviceIo, "export: could not convert the text " + std::string(text));
  return *converted;
}

// A header field, folded into lines a mail may hold. A line break inside a text of the
// netmail would end the field early: it stands as a blank.
void Export::AddField(std::initializer_list<std::string_view> parts) {
  field_.clear();
  for (std::string_view part : parts) field_ += part;
  for (char& c : field_) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::string_view rest = field_;
  for (std::size_t cut; (cut = HeaderFold(rest)) < rest.size(); rest.remove_prefix(cut)) {
    Add(rest.substr(0, cut));
  }
  Add(rest);
}

// "Name <a@b>, c@d" for a To or Cc line.
std::string Export::AddressList(const std::vector<MailAddress>& addresses) {
  std::string list;
  for (const MailAddress& a : addresses) {
    if (!list.empty()) list += ", ";
    list += a.name.empty() ? a.address : DisplayName(a.name) + " <" + a.address + ">";
  }
  return list;
}

// The recipients given the gateway way, which come before the address book: the address lines
// at the top of the text (To and Cc lines in the mail, Bcc only in the envelope), else the To
// kludge. False when there are none.
bool Export::WriteGatewayTo() {
  if (!textTo_.to.empty()) {
    AddField({"To: ", AddressList(textTo_.to)});
    if (!textTo_.cc.empty()) AddField({"Cc: ", AddressList(textTo_.cc)});
    recipientAddress_ = textTo_.to.front().address;
    for (const auto* list : {&textTo_.to, &textTo_.cc, &textTo_.bcc}) {
      for (const MailAddress& a : *list) {
        if (&a != &textTo_.to.front()) moreTo_.push_back(a.address);
      }
    }
    toWritten_ = true;
    return true;
  }
  if (toKludge_.empty()) return false;
  HandleAddressKludge(toKludge_, "To:");
  return true;
}

void Export::WriteAddresses() {
  WriteFrom();
  if (WriteGatewayTo()) return;
  if (!recipientAddress_.empty()) {
    AddField({"To: ", DisplayName(recipientName_), " <", recipientAddress_, ">"});
  } else {
    // The user may write an e-mail address as the recipient's name.
    AddField({"To: ", recipientName_});
    recipientAddress_ = recipientName_;
  }
}

void Export::WriteFrom() {
  const Settings& s = p_.settings;
  AddField({"From: ", DisplayName(Own(s.USERNAME)), " <", s.EmailAddress, ">"});
  fromWritten_ = true;
}

void Export::HandleAddressKludge(const std::string& line, const std::string& keyword) {
  if (keyword == "From:") fromWritten_ = true;
  const int open = Instr(1, line, "<");
  const int close = open > 0 ? Instr(open + 1, line, ">") : 0;
  const int colon = Instr(1, line, ":");
  if (open > 0 && close > open) {
    std::string name = Trim(Mid(line, colon + 1, open - colon - 1));
    if (name.starts_with('"')) name = Mid(name, 2, static_cast<int>(name.size()) - 2);
    const std::string address = Mid(line, open + 1, close - open - 1);
    AddField({keyword, " ", DisplayName(name), " <", address, ">"});
    if (keyword == "To:") recipientAddress_ = address;
    toWritten_ = toWritten_ || keyword == "To:";
  } else {
    AddField({std::string_view(line).substr(1)});
    if (keyword == "To:") {
      const std::string rest = Mid(line, colon + 1);
      recipientAddress_ = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
      toWritten_ = true;
    }
  }
}

void Export::HandleKludge(const std::string& line) {
  const std::string keyword = KludgeKeyword(line);
  if (keyword == "Subject:") {
    if (subject_.empty()) subject_ = Mid(line, 11);
    AddField({"Subject: ", HeaderText(subject_, "Subject: ")});
    subjectWritten_ = true;
  } else if (keyword == "Date:") {
    AddField({std::string_view(line).substr(1)});
    dateWritten_ = true;
  } else if (keyword == "Organization:") {
    AddField({fake_.origin.empty()
                  ? KludgeHeader(line, keyword)
                  : "Organization: " + HeaderText(fake_.origin, "Organization: ")});
  } else if (keyword == "To:" || keyword == "From:" || keyword == "Reply-To:") {
    // With an address book the To kludge was read with the addresses; address lines at the
    // top of the text come before it.
    const bool before = keyword == "To:" && !textTo_.to.empty();
    if (!addressBook_ && !before) HandleAddressKludge(line, keyword);
  } else if (keyword == "X-Mailer:" || keyword == "X-Mailreader:") {
    AddField({fake_.tearline.empty() ? KludgeHeader(line, keyword)
                                     : keyword + " " + HeaderText(fake_.tearline, keyword + " ")});
    mailerWritten_ = true;
  }
}

void Export::WriteHeaderBlock() {
  // Every mail needs a From line, and servers refuse one without it: a netmail without a From
  // kludge is from the user, whose address the envelope gives as the sender anyway.
  if (!fromWritten_) WriteFrom();
  if (!addressBook_ && !toWritten_ && !WriteGatewayTo() && IsEmailAddress(recipientName_)) {
    // The user may write an e-mail address as the recipient's name.
    AddField({"To: ", recipientName_});
    recipientAddress_ = recipientName_;
  }
  if (!subjectWritten_) AddField({"Subject: ", HeaderText(subject_, "Subject: ")});
  if (!dateWritten_) AddField({"Date: ", MailDate(p_, "", 2)});
  if (!mailerWritten_) AddField({"X-Mailreader: PosTRIX [Velmora] ", p_.VersionText});
  // Large mail services refuse mail without a Message-ID; a reply in GoldED carries the
  // MSGID of the message it answers, which threads it in the recipient's mail client. For a
  // received mail that MSGID holds the mail's own Message-ID, so the reply names it.
  const std::string domain = MessageIdDomain(p_.settings.EmailAddress);
  std::string id = MessageIdFromKludge(KludgeValue(body_, "MSGID"), domain);
  if (id.empty()) {
    id = MessageIdFromBytes({FileNamePart(messagePath_), message_}, p_.settings.ADDRESS, domain);
  }
  AddField({"Message-ID: ", id});
  const std::string reply = KludgeValue(body_, "REPLY");
  const std::string replyId = MessageIdFromKludge(reply, domain);
  if (!replyId.empty()) {
    AddField({"In-Reply-To: ", replyId});
    AddField({"References: ", replyId});
  }
  Add("MIME-Version: 1.0");
  if (!attachments_.empty()) {
    AddField({"Content-Type: multipart/mixed; boundary=\"", kBoundary, "\""});
    Add("");
    Add("This is a multi-part message in MIME format.");
    Add("");
    Add("--" + std::string(kBoundary));
  }
  const bool windows = Windows();
  Add(utf8_     ? "Content-Type: text/plain; charset=utf-8"
      : windows ? "Content-Type: text/plain; charset=windows-1251"
                : "Content-Type: text/plain; charset=koi8-r");
  encodingAt_ = mail_.size();
  Add(kEightBit);
  Add("");
  headerWritten_ = true;
}

std::optional<Failure> Export::Run(std::string_view mailPath) {
  message_ = p_.fs.ReadAll(messagePath_);
  mail_.reserve(message_.size() + 1024);  // the text and a header block: one piece of memory
  ReadHeader();
  body_ = MsgBodyLinesOf(message_);
  // A message with no body at all (190 bytes) is no message to send.
  if (body_.empty())
    return Failure(kErrInputPastEnd, "export: message has no text: " + messagePath_);
  ReadCharset();
  // The address book is code page 866: a name in UTF-8 is looked up as it reads there.
  const std::string inCp866 = utf8_ ? Utf8ToCp866(recipientName_) : std::string();
  const std::string& bookName = utf8_ ? inCp866 : recipientName_;
  recipientAddress_ = scan_ != nullptr && scan_->names != nullptr
                          ? scan_->names->Find(bookName)
                          : LookUpAddress(p_.AddressList, bookName);
  if (p_.settings.FAKEORIGIN) fake_ = ReadFakeOrigin(body_);
  addressBook_ = scan_ != nullptr ? scan_->addressBook : p_.fs.IsFile(Work() + "address.lst");
  textTo_ = ReadAddressLines(body_);
  toKludge_ = ToKludge(body_);
  if (addressBook_) WriteAddresses();
  std::size_t addressLines = textTo_.lines;  // not sent as text
  for (const std::string& line : body_) {
    if (IsKludgeLine(line)) {
      HandleKludge(line);
      continue;
    }
    if (!headerWritten_) WriteHeaderBlock();
    if (IsTearline(line)) break;
    if (addressLines > 0) {
      --addressLines;
      continue;
    }
    // A line feed alone inside a line (an editor's soft break) is a line break in the mail:
    // mail servers refuse a bare LF.
    for (std::size_t start = 0;;) {
      const std::size_t lf = line.find('\n', start);
      Add(std::string_view(line).substr(start, lf == std::string::npos ? lf : lf - start));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  // A body of kludge lines only still makes a whole mail, with an empty text.
  if (!headerWritten_) WriteHeaderBlock();
  // Servers refuse lines over 998 bytes; such a text goes quoted-printable, so that it arrives
  // unchanged. Other texts keep their lines as they are.
  if (longLines_) mail_.replace(encodingAt_, kEightBit.size(), kQuotedPrintable);
  return WriteFiles(OutboxFilesFor(mailPath));
}

std::optional<Failure> Export::WriteFiles(const OutboxFiles& files) {
  const Settings& s = p_.settings;
  // The envelope's recipient goes to the server as it stands: text that is not one bare
  // mailbox (a poisoned book entry "a@x b@y", "a@x,b@y", options after a ">") would send the
  // mail elsewhere or to several. Such a message is not sent and stays marked.
  if (!recipientAddress_.empty() && !IsBareMailbox(recipientAddress_)) {
    return Failure(kErrBadFileName,
                   "export: the recipient is not one e-mail address: " + recipientAddress_);
  }
  bool mailPlaced = false;
  // Nothing of a failed export stays in the outbox.
  const auto clear = [&] {
    if (p_.fs.IsFile(files.mailTemp)) p_.fs.Delete(files.mailTemp);
    if (mailPlaced && p_.fs.IsFile(files.mail)) p_.fs.Delete(files.mail);
  };
  try {
    std::string mail = std::move(mail_);
    const std::size_t size = mail.size();
    // A UTF-8 mail is written in its set already; our own converter on a held file is done
    // here, the mail then written once as the conversion leaves it.
    const bool whole = utf8_ || (calls_.Possible(InPlaceCall::kDosKoi, files.mailTemp) &&
                                 calls_.Result(InPlaceCall::kDosKoi, files.mailTemp, mail));
    if (whole) {
      if (longLines_) EncodeTextPart(mail);
      p_.fs.WriteAll(files.mailTemp, mail);
    } else {
      p_.fs.WriteAll(files.mailTemp, mail);
      RunDosKoi(p_, files.mailTemp);
      calls_.Forget();
      // The converter maps byte for byte; a file of another size is one it could not finish
      // (a full disk), and a cut mail must not leave as if it were whole.
      if (p_.fs.Size(files.mailTemp) != size) {
        Fail(kErrDeviceIo, "export: the character set conversion did not finish " + files.mailTemp);
      }
      if (longLines_) {
        mail = p_.fs.ReadAll(files.mailTemp);
        EncodeTextPart(mail);
        p_.fs.WriteAll(files.mailTemp, mail);
      }
    }
    if (!attachments_.empty()) {
      if (std::optional<Failure> refused = AppendAttachments(files.mailTemp)) {
        clear();
        return refused;
      }
    }

    const std::size_t at = s.EmailAddress.find('@');
    std::string envelope =
        (at == std::string::npos ? s.EmailAddress : s.EmailAddress.substr(at + 1)) + "\r\n";
    envelope += s.EmailAddress + "\r\n" + recipientAddress_ + "\r\n";
    for (const std::string& more : moreTo_) envelope += more + "\r\n";

    // The mail first, its envelope last: the e-mail client takes a mail by its envelope.
    for (const std::string* target : {&files.mail, &files.envelope}) {
      if (InOutbox(*target)) p_.fs.Delete(*target);
    }
    p_.fs.Rename(files.mailTemp, files.mail);
    mailPlaced = true;
    // Whole or not at all; left for the system to write out, as the renamed mail is.
    p_.fs.WriteNew(files.envelope, envelope, false);
  } catch (...) {
    clear();
    throw;
  }
  return std::nullopt;
}

// After the conversion the text part, everything after the first empty line that follows its
// transfer encoding line, becomes quoted-printable.
void EncodeTextPart(std::string& mail) {
  const std::string marker = std::string(kQuotedPrintable) + "\r\n\r\n";
  const std::size_t start = mail.find(marker);
  if (start == std::string::npos) Fail(kErrDeviceIo, "export: converted mail lost its header");
  const std::size_t text = start + marker.size();
  const std::string encoded = EncodeQuotedPrintable(std::string_view(mail).substr(text));
  mail.resize(text);
  mail += encoded;
}

// One base64 part per attached file, a delimiter before each and the closing one after the
// last. A file that cannot be encoded fails the export: a mail without it must not leave as
// if it were whole.
std::optional<Failure> Export::AppendAttachments(const std::string& path) {
  const std::string encoded = Work() + "mime.tmp";
  TextWriter mail = p_.fs.AppendText(path);
  for (const std::string& attachment : attachments_) {
    if (!p_.fs.IsFile(attachment)) {
      return Failure(kErrFileNotFound, "export: attached file " + attachment);
    }
    // Removed first, so that an earlier file's result cannot pass for this one's.
    if (p_.fs.IsFile(encoded)) p_.fs.Delete(encoded);
    RunMime64EncodeToMimeTmp(p_, attachment);
    calls_.Forget();
    if (!p_.fs.IsFile(encoded)) {
      return Failure(kErrFileNotFound, "export: could not encode " + attachment);
    }
    std::string plain = FileNamePart(attachment);
    if (!set_.empty()) plain = NetmailTextToUtf8(set_, plain);
    // The names are in the subject, which fits when the text does.
    if (!utf8_ && !set_.empty()) Utf8ToCp866Exactly(plain, mailSet_, plain);
    const AttachmentName name = NameOfAttachment(plain, InMailCharset(plain));
    mail.WriteLine("--" + std::string(kBoundary));
    for (const std::string& l :
         FoldHeaderLine("Content-Type: application/octet-stream; name=\"" + name.word + "\"")) {
      mail.WriteLine(l);
    }
    mail.WriteLine("Content-Transfer-Encoding: base64");
    for (const std::string& l : DispositionLines(name)) mail.WriteLine(l);
    mail.WriteLine("");
    TextReader data = p_.fs.OpenText(encoded);
    for (int skip = 0; skip < 3; ++skip) data.ReadLine();  // the tool's own part header
    while (!data.Eof()) mail.WriteLine(data.ReadLine());
  }
  mail.WriteLine("--" + std::string(kBoundary) + "--");
  mail.WriteLine("");
  mail.Close();
  return std::nullopt;
}

}  // namespace

ExportScan LookBeforeExports(Program& p, std::string_view outbox) {
  ExportScan scan;
  const std::string& w = p.settings.WorkFolder;
  scan.addressBook = p.fs.IsFile(w + "address.lst");
  scan.windows = p.fs.IsFile(w + "dos_koi.old");
  const std::string folder(outbox);
  for (const char* pattern : {"*.txt", "*.wrk"}) {
    p.fs.VisitList(folder + pattern,
                   [&scan](std::string_view name) { scan.outboxNames.emplace(name); });
  }
  return scan;
}

void ExportMessage(Program& p, std::string_view messagePath, std::string_view mailPath) {
  if (std::optional<Failure> refused = TryExportMessage(p, messagePath, mailPath)) throw *refused;
}

void ExportMessage(Program& p, const ExportScan& scan, std::string_view messagePath,
                   std::string_view mailPath) {
  if (std::optional<Failure> refused = TryExportMessage(p, scan, messagePath, mailPath)) {
    throw *refused;
  }
}

std::optional<Failure> TryExportMessage(Program& p, std::string_view messagePath,
                                        std::string_view mailPath) {
  return Export(p, nullptr, messagePath).Run(mailPath);
}

std::optional<Failure> TryExportMessage(Program& p, const ExportScan& scan,
                                        std::string_view messagePath, std::string_view mailPath) {
  return Export(p, &scan, messagePath).Run(mailPath);
}

}  // namespace postrix
