// ExportMessage with the real conversion tools: the mail file line by line, the address-book
// and kludge modes, subjects, FAKEORIGIN, the text part, ids, and what a failure leaves.
#include "netmail/export_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "netmail/message_id.h"
#include "netmail/tool_calls.h"
#include "outgoing_fixture.h"
#include "platform/error.h"
#include "testkit/fault_plan.h"

namespace postrix {
namespace {

using testkit::Cp866;
using testkit::Netmail;

// The path as the program sees it, with backslashes. The tests read the same file back through the
// host path nmail/out/00000001.txt, and the envelope beside it under the same number with the
// extension wrk.
const std::string kMail = "nmail\\out\\00000001.txt";
// The boundary as the Content-Type line quotes it. In the body each delimiter line puts two more
// dashes before it, and the closing one puts two after it as well, so comparisons add them to this
// constant.
const std::string kBoundary = "------------3CA063F549F8";

// An exported mail, split for checking.
struct Mail {
  std::string bytes;
  // For a mail with attachments this is only the header of the whole mail. The part headers come
  // after the first empty line and are not searched by Field.
  std::vector<std::string> header;  // the lines before the first empty line
  std::string text;                 // the text part (up to the next delimiter), UTF-8
  // The lines of the wrk file: the sender's domain, the sender's address, then one recipient on
  // each line. A mail without a recipient still has a third line, which is empty.
  std::vector<std::string> envelope;

  // The first header line that begins with `name`, or "(none)".
  std::string Field(const std::string& name) const {
    // The comparison minds case and takes any prefix, so callers pass the colon too: "X-Mailer:"
    // does not match an "X-Mailreader:" line, and "To:" finds no "to:".
    for (const std::string& line : header) {
      if (line.starts_with(name)) return line;
    }
    return "(none)";
  }
};

// Splits at CR LF only; a lone LF stays inside its line. The last CR LF ends a line and starts no
// new one: "a\r\n" gives one line, "a\r\n\r\n" gives "a" and an empty line. An unfinished last
// line is kept, so a missing final CR LF does not show in the result.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

class Export : public testkit::OutgoingFixture {
 protected:
  // Exports netmail\1.msg to the first mail file and reads the result back.
  Mail Run(const Netmail& m) {
    // The message and the mail file have the same names in every call, so a test can call this for
    // one case after another, and each call replaces the message before it exports.
    WriteNetmail("1.msg", m);
    ExportMessage(p_, "netmail\\1.msg", kMail);
    Mail mail;
    mail.bytes = dir_.Read("nmail/out/00000001.txt");
    const std::vector<std::string> lines = Lines(mail.bytes);
    std::size_t i = 0;
    // Stops at the first empty line without taking it. A mail with no empty line would be taken as
    // header to its end.
    for (; i < lines.size() && !lines[i].empty(); ++i) mail.header.push_back(lines[i]);
    // The text part begins after the empty line that follows its transfer encoding line, the
    // first one of the mail.
    i = 0;
    while (i < lines.size() && !lines[i].starts_with("Content-Transfer-Encoding")) ++i;
    // In a mail with attachments the top header has no transfer encoding line, so the first one
    // found belongs to the text part. In a plain mail it stands in the only header, and the text
    // then runs to the end of the mail because no delimiter follows.
    std::string text;
    // Adding two steps over the encoding line and the empty line after it. If no encoding line was
    // found, the index is already past the end and the text stays empty.
    for (i += 2; i < lines.size() && !lines[i].starts_with("--" + kBoundary); ++i) {
      text += lines[i] + "\n";
    }
    // The bytes are read as koi8-r whatever the mail's header says, and quoted-printable is not
    // undone. Tests of another charset or encoding take the body from the raw bytes instead.
    mail.text = testkit::Utf8(text, tools::Charset::kKoi8r);
    mail.envelope = Lines(dir_.Read("nmail/out/00000001.wrk"));
    return mail;
  }
};

// The MSGID becomes the Message-ID with its serial first and the punctuation of the address turned
// into dots: "2:5020/1234.5 4f1a2b3c" gives 4f1a2b3c.2.5020.1234.5 before the domain. The PID
// kludge, the tearline and the origin line do not reach the mail, and the path in the subject
// shrinks to the file name and a blank.
TEST_F(Export, AddressBookMailWithOneAttachmentLineByLine) {
  AddressBook({"Ivan Petrov <ivan@example.com>"});
  dir_.Write("files/A.TXT", "hello");
  Netmail m;
  m.subject = "files\\A.TXT";
  m.attribute = kAttrLocal | kAttrFileAttached;
  m.lines = {"\x01MSGID: 2:5020/1234.5 4f1a2b3c", "\x01PID: GED+W32 1.1.5", "Hello",
             "--- GoldED 3.0", " * Origin: Home (2:5020/1234.5)"};
  const Mail mail = Run(m);
  const std::vector<std::string> expected = {
      "From: \"Vasily Pupkin\" <vasily@example.com>",
      "To: \"Ivan Petrov\" <ivan@example.com>",
      "Subject: A.TXT ",
      "Date: Tue, 22 Dec 2026 14:00:00 +0300",
      "X-Mailreader: PosTRIX [Velmora] v.2.72 ",
      "Message-ID: <4f1a2b3c.2.5020.1234.5@example.com>",
      "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"",
      "",
      "This is a multi-part message in MIME format.",
      "",
      "--" + kBoundary,
      "Content-Type: text/plain; charset=koi8-r",
      "Content-Transfer-Encoding: 8bit",
      "",
      "Hello",
      "--" + kBoundary,
      "Content-Type: application/octet-stream; name=\"A.TXT\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: inline; filename=\"A.TXT\"",
      "",
      "aGVsbG8=",
      "--" + kBoundary + "--",
      "",
  };
  EXPECT_EQ(Lines(mail.bytes), expected) << mail.bytes;
  // Lines gives the same answer with or without a final CR LF, so the end of the file needs its
  // own check.
  EXPECT_TRUE(mail.bytes.ends_with("\r\n"));
  EXPECT_EQ(mail.envelope,
            (std::vector<std::string>{"example.com", "vasily@example.com", "ivan@example.com"}));
  // Exactly these two names: a work file left beside them would fail here.
  EXPECT_EQ(Outbox(), (std::vector<std::string>{"00000001.txt", "00000001.wrk"}));
}

TEST_F(Export, RecipientFromTheAddressBook) {
  struct Case {
    const char* note;
    const char* name;  // UTF-8
    std::vector<std::string> book;
    std::string to;         // the To line; an encoded name is shown as "=?"
    std::string recipient;  // the envelope's third line
  };
  const Case cases[] = {
      {"Latin letters match without case",
       "ivan",
       {"Gate <gate@example.com>", "Ivan Petrov <ivan@example.com>"},
       "To: \"ivan\" <ivan@example.com>",
       "ivan@example.com"},
      {"the first entry that holds the name wins",
       "Ivan",
       {"Ivan Sidorov <sid@example.com>", "Ivan Petrov <ivan@example.com>"},
       "To: \"Ivan\" <sid@example.com>",
       "sid@example.com"},
      {"a name written as an e-mail address",
       "ivan@example.com",
       {"Gate <gate@example.com>"},
       "To: ivan@example.com",
       "ivan@example.com"},
      {"a Cyrillic name is an encoded word",
       "Иван",
       {"Иван Петров <ivan@example.ru>"},
       "To: =? <ivan@example.ru>",
       "ivan@example.ru"},
      {"a name quoted with quotes and backslashes escaped",
       "Ivan \"the\\great\"",
       {"Ivan \"the\\great\" <i@example.com>"},
       "To: \"Ivan \\\"the\\\\great\\\"\" <i@example.com>",
       "i@example.com"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> book;
    // Book entries and recipient names are written in UTF-8 in the table but reach the program in
    // code page 866, so that the name can match the bytes of the entry.
    for (const std::string& e : c.book) book.push_back(Cp866(e));
    AddressBook(book);
    Netmail m;
    m.to = Cp866(c.name);
    Mail mail = Run(m);
    std::string to = mail.Field("To:");
    // The koi8-r bytes of a raw name back to code page 866 for the comparison.
    to = tools::ConvertCharset(to, tools::Conversion::kKoiToDos);
    if (to.starts_with("To: =?koi8-r?B?")) to = "To: =?" + to.substr(to.find("?= ") + 2);
    EXPECT_EQ(to, c.to) << c.note;
    // Protects the index on the next line. A failure here ends the whole test, not just this case,
    // so the cases after it are not tried.
    ASSERT_EQ(mail.envelope.size(), 3u) << c.note;
    EXPECT_EQ(mail.envelope[2], c.recipient) << c.note;
  }
}

TEST_F(Export, AddressesFromKludgesWithoutAnAddressBook) {
  struct Case {
    const char* note;
    std::vector<std::string> kludges;  // UTF-8, SOH added
    std::vector<std::string> fields;   // expected header lines; "=?" for an encoded name
    std::string recipient;
  };
  // An outer pair of quotes is taken off once and what remains is quoted again. With doubled
  // quotes the inner pair therefore survives as part of the name and is escaped with backslashes,
  // while a plain quoted name comes out as it went in.
  const Case cases[] = {
      {"an address without a display name",
       {"To: <ivan@example.com>"},
       {"To: \"\" <ivan@example.com>"},
       "ivan@example.com"},
      {"a quoted name loses its quotes once",
       {"To: \"Ivan Petrov\" <ivan@example.com>"},
       {"To: \"Ivan Petrov\" <ivan@example.com>"},
       "ivan@example.com"},
      {"our import's doubled quotes",
       {"To: \"\"Ivan\"\"  <ivan@example.com>"},
       {"To: \"\\\"Ivan\\\"\" <ivan@example.com>"},
       "ivan@example.com"},
      {"a bare address", {"To: ivan@example.com"}, {"To: ivan@example.com"}, "ivan@example.com"},
      {"From and Reply-To, a Cyrillic name encoded",
       {"From: Вася <vasily@example.com>", "Reply-To: Vasily <v@example.com>",
        "To: <i@example.com>"},
       {"From: =? <vasily@example.com>", "Reply-To: \"Vasily\" <v@example.com>",
        "To: \"\" <i@example.com>"},
       "i@example.com"},
      {"no From or To kludge: the user's own From, no To and no recipient",
       {"X-Other: x"},
       {"From: \"Vasily Pupkin\" <vasily@example.com>", "To: (none)"},
       ""},
  };
  for (const Case& c : cases) {
    Netmail m;
    // Takes out the lines a Netmail starts with, so that the kludges of the case come first and
    // the single text line follows them.
    m.lines = {};
    for (const std::string& k : c.kludges) m.lines.push_back("\x01" + Cp866(k));
    m.lines.push_back("Hello");
    const Mail mail = Run(m);
    std::vector<std::string> fields;
    for (const std::string& f : c.fields) {
      const std::string name = f.substr(0, f.find(' '));
      // The blank is part of the search, since the expected lines have one after the colon. An
      // absent field becomes the name with "(none)" behind it, which lets a case state in the same
      // list that "To:" must be missing.
      std::string line = mail.Field(name + " ");
      if (line == "(none)") line = name + " (none)";
      if (line.find(" =?koi8-r?B?") != std::string::npos) {
        line = line.substr(0, line.find("=?") + 2) + line.substr(line.find("?= ") + 2);
      }
      fields.push_back(line);
    }
    EXPECT_EQ(fields, c.fields) << c.note;
    // Every mail has one From line: the kludge's, or else the user's own.
    EXPECT_EQ(std::count_if(mail.header.begin(), mail.header.end(),
                            [](const std::string& line) { return line.starts_with("From:"); }),
              1)
        << c.note;
    // This holds for the case without a recipient too: its envelope has the third line, but empty.
    ASSERT_EQ(mail.envelope.size(), 3u) << c.note;
    EXPECT_EQ(mail.envelope[2], c.recipient) << c.note;
  }
}

// With an address book the From line is the user's (a From kludge is dropped), and the To
// kludge, given the gateway way, comes before the book.
TEST_F(Export, WithAnAddressBookTheToKludgeComesFirstAndFromIsTheUsers) {
  AddressBook({"Ivan Petrov <ivan@example.com>"});
  Netmail m;
  // The literal of the From kludge is split after its first byte because a hex escape takes every
  // hex digit that follows, and F is one. "\x01To" needs no split, since T is not a hex digit.
  m.lines = {"\x01To: Other <other@example.com>",
             "\x01"
             "From: Me <me@example.com>",
             "Hi"};
  const Mail mail = Run(m);
  EXPECT_EQ(mail.Field("To:"), "To: \"Other\" <other@example.com>");
  EXPECT_EQ(mail.Field("From:"), "From: \"Vasily Pupkin\" <vasily@example.com>");
  // The whole mail is searched, not only its header, so neither the book's address nor the one in
  // the dropped From kludge may turn up anywhere.
  EXPECT_EQ(mail.bytes.find("ivan@example.com"), std::string::npos);
  EXPECT_EQ(mail.bytes.find("me@example.com"), std::string::npos);
  EXPECT_EQ(mail.envelope.at(2), "other@example.com");
}

// FidoNet editors address Internet mail the gateway way: to the gate's name, the real address
// in a To line at the top of the text (Cc and Bcc lines after it) or in a To kludge. Both are
// read with and without an address book, before the book, and the address lines are no text.
TEST_F(Export, GatewayAddressingFromTheTextAndTheToKludge) {
  // Field names in the text are read without regard to case, as "to:" and "BCC:" show. A Bcc
  // address goes into the envelope only and the header must not show it. Recipients stand in the
  // envelope in the order To, Cc, Bcc, one to a line, even when they came from one list.
  const struct {
    const char* note;
    bool book;
    std::vector<std::string> lines;
    std::string to, cc;                 // the header lines, "(none)" when absent
    std::vector<std::string> envelope;  // its lines from the third on
    std::string text;
  } cases[] = {
      {"a To line, no book",
       false,
       {"To: ivan@example.ru", "", "Hello"},
       "To: ivan@example.ru",
       "(none)",
       {"ivan@example.ru"},
       "Hello\n"},
      {"a To line before the book",
       true,
       {"To: ivan@example.ru", "Hello"},
       "To: ivan@example.ru",
       "(none)",
       {"ivan@example.ru"},
       "Hello\n"},
      {"To, Cc and Bcc lines, names and lists",
       true,
       {"to: Ivan <ivan@example.ru>, olga@example.ru", "Cc: \"Petrov, P.\" <p@example.ru>",
        "BCC: boss@example.ru", "", "Hello", "To: not an address line any more"},
       "To: \"Ivan\" <ivan@example.ru>, olga@example.ru",
       "Cc: \"Petrov, P.\" <p@example.ru>",
       {"ivan@example.ru", "olga@example.ru", "p@example.ru", "boss@example.ru"},
       "Hello\nTo: not an address line any more\n"},
      {"a To line comes before the To kludge, no book",
       false,
       {"\x01To: <kludge@example.ru>", "To: ivan@example.ru", "Hello"},
       "To: ivan@example.ru",
       "(none)",
       {"ivan@example.ru"},
       "Hello\n"},
      {"a To kludge, no book",
       false,
       {"\x01To: <kludge@example.ru>", "Hello"},
       "To: \"\" <kludge@example.ru>",
       "(none)",
       {"kludge@example.ru"},
       "Hello\n"},
      {"a To kludge before the book",
       true,
       {"\x01To: kludge@example.ru", "Hello"},
       "To: kludge@example.ru",
       "(none)",
       {"kludge@example.ru"},
       "Hello\n"},
      {"a first line To: without an address is text",
       true,
       {"To: whom it may concern", "Hi"},
       "To: \"UUCP\" <uucp@example.com>",
       "(none)",
       {"uucp@example.com"},
       "To: whom it may concern\nHi\n"},
  };
  for (const auto& c : cases) {
    // An earlier case may have left a book behind. The file and the list held by the program are
    // both reset, so that a case without a book really runs without one.
    std::filesystem::remove(dir_.Host("work/address.lst"));
    p_.AddressList = {""};
    if (c.book) AddressBook({"UUCP <uucp@example.com>"});
    Netmail m;
    m.to = "UUCP";
    m.lines = c.lines;
    // The tearline ends the text, so the expected texts hold neither it nor the empty line that
    // the end of a message without a tearline would add.
    m.lines.push_back("--- GoldED+/LNX");
    const Mail mail = Run(m);
    EXPECT_EQ(mail.Field("To:"), c.to) << c.note;
    EXPECT_EQ(mail.Field("Cc:"), c.cc) << c.note;
    EXPECT_EQ(mail.Field("Bcc:"), "(none)") << c.note;
    // Makes sure that the iterator two places past the beginning, used just below, is within the
    // envelope.
    ASSERT_GE(mail.envelope.size(), 2u) << c.note;
    EXPECT_EQ(std::vector<std::string>(mail.envelope.begin() + 2, mail.envelope.end()), c.envelope)
        << c.note;
    EXPECT_EQ(mail.text, c.text) << c.note;
  }
}

TEST_F(Export, Subjects) {
  struct Case {
    const char* note;
    std::uint16_t attribute;
    std::string subject;
    std::vector<std::string> lines;
    std::string expected;
  };
  // In the attachment case two blanks stand between the paths, yet the subject has a single blank
  // after each name: the names are taken as words and joined anew, with a blank also after the
  // last.
  const Case cases[] = {
      {"the header's subject", kAttrLocal, "Hello there", {"Text"}, "Subject: Hello there"},
      {"a kludge is used only when the header has none",
       kAttrLocal,
       "",
       {"\x01Subject: From the kludge", "Text"},
       "Subject: From the kludge"},
      {"the header's subject at the kludge's place",
       kAttrLocal,
       "Header",
       {"\x01X-Mailer: Me", "\x01Subject: Kludge", "Text"},
       "Subject: Header"},
      {"attached files by their names, each with a blank",
       kAttrLocal | kAttrFileAttached,
       "files\\A.ZIP  files\\sub\\B.TXT",
       {"Text"},
       "Subject: A.ZIP B.TXT "},
  };
  // Files named in the subject must exist, since a missing one makes the export fail.
  dir_.Write("files/A.ZIP", "PK");
  dir_.Write("files/sub/B.TXT", "b");
  for (const Case& c : cases) {
    Netmail m;
    m.attribute = c.attribute;
    m.subject = c.subject;
    m.lines = c.lines;
    const Mail mail = Run(m);
    EXPECT_EQ(mail.Field("Subject:"), c.expected) << c.note;
    // Only one Subject line either way.
    EXPECT_EQ(mail.bytes.find("Subject:", mail.bytes.find("Subject:") + 1), std::string::npos)
        << c.note;
  }
}

TEST_F(Export, HeaderKludgesTakeThePlaceOfTheGeneratedLines) {
  struct Case {
    const char* note;
    std::string kludge;                // UTF-8, SOH added
    std::vector<std::string> present;  // header lines expected, "=?" for an encoded text
    std::vector<std::string> absent;   // header names that must not appear
  };
  const Case cases[] = {
      {"a Date kludge is the only Date",
       "Date: Mon, 21 Dec 2026 09:30:00 +0300",
       {"Date: Mon, 21 Dec 2026 09:30:00 +0300"},
       {}},
      {"an X-Mailreader kludge replaces ours",
       "X-Mailreader: Their Reader 1.0",
       {"X-Mailreader: Their Reader 1.0", "Date: Tue, 22 Dec 2026 14:00:00 +0300"},
       {"X-Mailer:"}},
      {"an X-Mailer kludge replaces our X-Mailreader",
       "X-Mailer: Their Mailer",
       {"X-Mailer: Their Mailer"},
       {"X-Mailreader:"}},
      {"an 8-bit Organization is encoded", "Organization: Дом", {"Organization: =?"}, {}},
      {"other kludges are dropped", "X-Comment: hidden", {}, {"X-Comment:"}},
  };
  for (const Case& c : cases) {
    Netmail m;
    // The tearline after the text has nothing but its blank, which is enough to end the text.
    m.lines = {"\x01" + Cp866(c.kludge), "Text", "--- "};
    const Mail mail = Run(m);
    for (const std::string& line : c.present) {
      // The name is taken with its colon and blank, so "Organization: =?" gives "Organization: ".
      // The same string then serves to look for a second line of that name.
      const std::string name = line.substr(0, line.find(' ') + 1);
      std::string got = mail.Field(name);
      // An expected line ending in "=?" accepts any base64 encoded word in koi8-r, provided that
      // it fills the rest of the line. A raw 8-bit value stays as it is and fails the comparison.
      if (line.ends_with("=?") && got.starts_with(name + "=?koi8-r?B?") && got.ends_with("?=")) {
        got = name + "=?";
      }
      EXPECT_EQ(got, line) << c.note;
      EXPECT_EQ(mail.bytes.find(name, mail.bytes.find(name) + 1), std::string::npos)
          << c.note << ": a second " << name;
    }
    for (const std::string& name : c.absent) {
      EXPECT_EQ(mail.Field(name), "(none)") << c.note;
    }
  }
}

// With the setting on, the tearline and the origin line win over the X-Mailer and Organization
// kludges, as far as they hold anything. "--- GoldED 3.0" less its last character gives "GoldED
// 3.", and an origin line gives the text before the bracket, with its blank: "Home ".
TEST_F(Export, FakeOriginTellsTheNetmailsTearlineAndOrigin) {
  struct Case {
    const char* note;
    std::vector<std::string> lines;
    std::string mailer, organization;
  };
  const std::vector<std::string> kludges = {"\x01X-Mailer: Their Mailer",
                                            "\x01Organization: Theirs"};
  // Puts both kludges and one text line before the given tail, so that each case shows whether the
  // kludge or the netmail's own closing lines supplied the header.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> lines = kludges;
    lines.push_back("Text");
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
  const Case cases[] = {
      {"GoldED's tearline loses its last character",
       with({"--- GoldED 3.0", " * Origin: Home (2:5020/1)"}), "X-Mailer: GoldED 3.",
       "Organization: Home "},
      {"a tearline of \"--- \" alone keeps the kludge",
       with({"--- ", " * Origin: Home (2:5020/1)"}), "X-Mailer: Their Mailer",
       "Organization: Home "},
      {"a short origin line keeps the kludge", with({"--- GoldED", " * Origin:"}),
       "X-Mailer: GoldE", "Organization: Theirs"},
      {"an origin without an address, less its last character",
       with({"--- ", " * Origin: My station"}), "X-Mailer: Their Mailer",
       "Organization: My statio"},
  };
  p_.settings.FAKEORIGIN = true;
  for (const Case& c : cases) {
    Netmail m;
    m.lines = c.lines;
    const Mail mail = Run(m);
    EXPECT_EQ(mail.Field("X-Mailer:"), c.mailer) << c.note;
    EXPECT_EQ(mail.Field("Organization:"), c.organization) << c.note;
  }
  // The first case once more with the setting off: the same closing lines must now leave both
  // kludges in force.
  p_.settings.FAKEORIGIN = false;
  Netmail m;
  m.lines = with({"--- GoldED 3.0", " * Origin: Home (2:5020/1)"});
  const Mail mail = Run(m);
  EXPECT_EQ(mail.Field("X-Mailer:"), "X-Mailer: Their Mailer");
  EXPECT_EQ(mail.Field("Organization:"), "Organization: Theirs");
}

TEST_F(Export, TheTextPart) {
  struct Case {
    const char* note;
    std::vector<std::string> lines;  // UTF-8
    std::string text;                // UTF-8, lines ended by "\n"
  };
  // A tearline needs the blank after its three dashes, so a bare "---" is text. Without any
  // tearline the text runs to the end of the message, where the closing NUL counts as one more,
  // empty, line. The FLAGS literal is split after its first byte because F would be read as part
  // of the hex escape.
  const Case cases[] = {
      {"text up to the tearline",
       {"Hello", "", "  indented", "--- GoldED", " * Origin: x (1:2/3)"},
       "Hello\n\n  indented\n"},
      {"kludges and a tearline only: an empty text", {"\x01MSGID: 1:2/3 1", "--- "}, ""},
      {"no tearline: GoldED's closing NUL reads as an empty line", {"\x01MSGID: 1:2/3 1"}, "\n"},
      {"a kludge without a blank is dropped",
       {"\x01"
        "FLAGS",
        "Text", "--- "},
       "Text\n"},
      {"ё and Ё beside box drawing stay what they are",
       {"ёлка Ёж", "│ ┌─┐ ║ ═", "ёЁ│", "--- "},
       "ёлка Ёж\n│ ┌─┐ ║ ═\nёЁ│\n"},
      {"a line that looks like a tearline without its blank",
       {"---", "Text", "--- "},
       "---\nText\n"},
  };
  for (const Case& c : cases) {
    Netmail m;
    m.lines.clear();
    for (const std::string& line : c.lines) m.lines.push_back(Cp866(line));
    const Mail mail = Run(m);
    EXPECT_EQ(mail.text, c.text) << c.note;
    EXPECT_EQ(mail.Field("MIME-Version:"), "MIME-Version: 1.0") << c.note;
    // These mails have no attachments, so the transfer encoding stands in the mail's own header,
    // where Field can find it.
    EXPECT_EQ(mail.Field("Content-Transfer-Encoding:"), "Content-Transfer-Encoding: 8bit")
        << c.note;
  }
}

TEST_F(Export, ABodyOfKludgesOnlyStillMakesAWholeMail) {
  WriteNetmail("1.msg", Netmail{});
  // Keeps only the fixed message header and writes the body by hand, so that it ends right after
  // the last kludge with no line end, no text and no tearline.
  std::string bytes = dir_.Read("netmail/1.msg").substr(0, kMsgHeaderSize);
  dir_.Write("netmail/1.msg", bytes +
                                  "\x01MSGID: 1:2/3 1\r\n\x01"
                                  "CHRS: CP866 2");
  ExportMessage(p_, "netmail\\1.msg", kMail);
  const std::vector<std::string> lines = Lines(dir_.Read("nmail/out/00000001.txt"));
  ASSERT_GE(lines.size(), 2u);
  // The last header line and then the empty line that closes the header: the mail has an empty
  // text but is complete.
  EXPECT_EQ(lines[lines.size() - 2], "Content-Transfer-Encoding: 8bit");
  EXPECT_EQ(lines.back(), "");
}

TEST_F(Export, WindowsCharsetWithTheMarkerFile) {
  // The presence of this file alone switches the mail from koi8-r to windows-1251; it is written
  // empty.
  dir_.Write("work/dos_koi.old", "");
  Netmail m;
  m.subject = Cp866("Привет");
  m.lines = {Cp866("Ёжик"), "--- "};
  const Mail mail = Run(m);
  EXPECT_EQ(mail.Field("Content-Type:"), "Content-Type: text/plain; charset=windows-1251");
  EXPECT_TRUE(mail.Field("Subject:").starts_with("Subject: =?windows-1251?B?"));
  // The body is taken from the raw bytes because Run has decoded its text as koi8-r. It still has
  // CR LF at its line ends, not the LF that Run puts there.
  const std::string text = mail.bytes.substr(mail.bytes.find("\r\n\r\n") + 4);
  EXPECT_EQ(testkit::Utf8(text, tools::Charset::kWin1251), "Ёжик\r\n");
}

TEST_F(Export, LinesTooLongForMailMakeTheTextQuotedPrintable) {
  // The longest line that may still go out as 8bit. One byte more would be over the limit, so this
  // case pins the edge and the other one lies well beyond it.
  const std::string fits(998, 'a');
  const std::string cyrillic = Cp866("Длинная строка без переноса, ");
  // The phrase has 29 bytes in code page 866, one for each character, so 69 copies make 2001
  // bytes, about twice the limit.
  std::string longLine;
  while (longLine.size() < 2000) longLine += cyrillic;
  for (const std::string& line : {fits, longLine}) {
    Netmail m;
    // The first line holds an equals sign and a blank at its end, the two things quoted-printable
    // has to encode. In the 8bit mail they must pass unchanged.
    m.lines = {"Short = line ", line, "--- "};
    const Mail mail = Run(m);
    const std::size_t start = mail.bytes.find("\r\n\r\n") + 4;
    const std::string body = mail.bytes.substr(start);
    for (const std::string& l : Lines(mail.bytes)) EXPECT_LE(l.size(), 998u);
    // The text as it should arrive: converted to koi8-r, with CR LF after each line and without
    // the tearline. Both branches compare with it, one directly and one after decoding.
    const std::string converted =
        tools::ConvertCharset("Short = line \r\n" + line + "\r\n", tools::Conversion::kDosToKoi);
    if (line.size() <= 998) {
      EXPECT_EQ(mail.Field("Content-Transfer-Encoding:"), "Content-Transfer-Encoding: 8bit");
      EXPECT_EQ(body, converted);
    } else {
      EXPECT_EQ(mail.Field("Content-Transfer-Encoding:"),
                "Content-Transfer-Encoding: quoted-printable");
      // Quoted-printable lines may have at most 76 characters, so the long line has to be broken
      // with soft line ends, which decoding takes out again.
      for (const std::string& l : Lines(body)) EXPECT_LE(l.size(), 76u) << l;
      EXPECT_EQ(tools::DecodeQuotedPrintable(body), converted);
    }
  }
}

TEST_F(Export, MessageIdAndInReplyTo) {
  struct Case {
    const char* note;
    std::vector<std::string> kludges;
    std::string id;     // "hash" for an id made from the message
    std::string reply;  // the In-Reply-To line, or "(none)"
  };
  // A REPLY value that holds a usable mail id in angle brackets is taken over as it is, and its
  // serial is dropped. In the doubled-quote case the id has a quote inside, so an id is built
  // instead: the serial 1a2b3c4d first, then the pieces a, b and c joined with dots.
  const Case cases[] = {
      {"GoldED's MSGID and REPLY",
       {"\x01MSGID: 2:5020/1234.5 4f1a2b3c", "\x01REPLY: 2:5020/99 1a2b3c4d"},
       "Message-ID: <4f1a2b3c.2.5020.1234.5@example.com>",
       "In-Reply-To: <1a2b3c4d.2.5020.99@example.com>"},
      {"a REPLY copied from an imported mail's MSGID: that mail's Message-ID",
       {"\x01REPLY: <abc.123@mail.example.net> 628dc0a6"},
       "hash",
       "In-Reply-To: <abc.123@mail.example.net>"},
      {"a quoted id, a doubled quote in it: no mail id, made one of ours",
       {"\x01REPLY: \"<a\"\"b@c>\" 1a2b3c4d"},
       "hash",
       "In-Reply-To: <1a2b3c4d.a.b.c@example.com>"},
      {"a quoted id without blanks or quotes in it is the id",
       {"\x01REPLY: \"<x.1@example.ru>\" 1a2b3c4d"},
       "hash",
       "In-Reply-To: <x.1@example.ru>"},
      {"no MSGID: an id made from the message", {}, "hash", "(none)"},
  };
  for (const Case& c : cases) {
    Netmail m;
    m.lines = c.kludges;
    m.lines.push_back("Text");
    const Mail mail = Run(m);
    const std::string id = mail.Field("Message-ID:");
    if (c.id == "hash") {
      // Only the ends of a made id are checked here: after the hash stand the sender's FidoNet
      // address with dots and the domain. The hash itself is checked in the next test.
      EXPECT_TRUE(id.starts_with("Message-ID: <") && id.ends_with(".2.5020.1234.5@example.com>"))
          << c.note << ": " << id;
    } else {
      EXPECT_EQ(id, c.id) << c.note;
    }
    EXPECT_EQ(mail.Field("In-Reply-To:"), c.reply) << c.note;
    // "In-Reply-To:" has 12 characters, so what is left begins with the blank before the id.
    // References must carry the same id, and be absent when there is no reply.
    const std::string references =
        c.reply == "(none)" ? c.reply : "References:" + c.reply.substr(12);
    EXPECT_EQ(mail.Field("References:"), references) << c.note;
  }
}

TEST_F(Export, AnIdMadeFromTheMessageStaysForTheSameMessageOnly) {
  Netmail m;
  const std::string first = Run(m).Field("Message-ID:");
  // The hash of the message's name and its bytes, one after the other.
  EXPECT_EQ(first, "Message-ID: " + MessageIdFromBytes("1.msg" + dir_.Read("netmail/1.msg"),
                                                       "2:5020/1234.5", "example.com"));
  EXPECT_EQ(Run(m).Field("Message-ID:"), first) << "the same message exported again";
  m.lines[0] = "Hello!";
  EXPECT_NE(Run(m).Field("Message-ID:"), first);
}

TEST_F(Export, EveryAttachmentIsOnePartAndTheLastIsClosed) {
  // The length is given because the first byte is NUL, which would otherwise end the literal and
  // leave the file empty.
  dir_.Write("files/A.BIN", std::string("\0\1\2\xFF", 4));
  dir_.Write("files/B.BIN", "second");
  // An empty file still has to get a part of its own, which the count of four delimiters below
  // confirms.
  dir_.Write("files/C.BIN", "");
  Netmail m;
  m.subject = "files\\A.BIN files\\B.BIN files\\C.BIN";
  m.attribute = kAttrLocal | kAttrFileAttached;
  const Mail mail = Run(m);
  const std::vector<std::string> lines = Lines(mail.bytes);
  std::vector<std::size_t> delimiters;
  std::size_t closing = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Whole lines are compared, so the closing delimiter, which has two more dashes, is not
    // counted as an opening one. If it is missing, the index stays 0 and the check against the
    // last opening delimiter fails.
    if (lines[i] == "--" + kBoundary) delimiters.push_back(i);
    if (lines[i] == "--" + kBoundary + "--") closing = i;
  }
  // The text part and three files: four opening delimiters, each followed by a part header.
  ASSERT_EQ(delimiters.size(), 4u) << mail.bytes;
  for (std::size_t d : delimiters) EXPECT_TRUE(lines[d + 1].starts_with("Content-Type:")) << d;
  EXPECT_GT(closing, delimiters.back());
  EXPECT_EQ(lines.back(), "");
}

// What the message itself holds refuses it, and TryExportMessage answers that failure where
// ExportMessage throws it; a failure of the files is thrown by both.
TEST_F(Export, AFailureLeavesNothingInTheOutbox) {
  struct Case {
    const char* note;
    // The words "two files" and "poisoned" are not written as they stand: they pick one of the two
    // netmails built below.
    std::string message;  // raw bytes of netmail\1.msg; empty: no file at all
    int code;
    bool refused;  // answered by TryExportMessage, not thrown
  };
  Netmail twoFiles;
  twoFiles.subject = "files\\A.TXT files\\MISSING.TXT";
  twoFiles.attribute = kAttrLocal | kAttrFileAttached;
  Netmail poisoned;
  poisoned.to = "Alice Smith";
  const Case cases[] = {
      {"the second attached file is missing", "two files", kErrFileNotFound, true},
      {"a message of 190 bytes", std::string(190, '\0'), kErrInputPastEnd, true},
      {"a recipient that is not one mailbox", "poisoned", kErrBadFileName, true},
      {"no message file", "", kErrFileNotFound, false},
  };
  // The first of the two attached files exists, so the export fails only at the second.
  dir_.Write("files/A.TXT", "a");
  AddressBook(
      {"Ivan Petrov <ivan@example.com>", "Alice Smith <alice@example.org carol@evil.example>"});
  for (const Case& c : cases) {
    // Removed before every case, or the last one, which needs the message to be absent, would find
    // the file of the case before.
    std::filesystem::remove(dir_.Host("netmail/1.msg"));
    if (c.message == "two files") {
      WriteNetmail("1.msg", twoFiles);
    } else if (c.message == "poisoned") {
      WriteNetmail("1.msg", poisoned);
    } else if (!c.message.empty()) {
      dir_.Write("netmail/1.msg", c.message);
    }
    // Keeps the text of the thrown failure, so that the answer of TryExportMessage can be held
    // against it: both ways must report the same failure in the same words.
    std::string thrown;
    try {
      ExportMessage(p_, "netmail\\1.msg", kMail);
      ADD_FAILURE() << c.note << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), c.code) << c.note << ": " << f.what();
      thrown = f.what();
    }
    EXPECT_TRUE(Outbox().empty()) << c.note;
    try {
      const std::optional<Failure> answer = TryExportMessage(p_, "netmail\\1.msg", kMail);
      // Reached only when nothing was thrown, so a case that expects a throw fails here. The
      // handler below checks the opposite: a refusal must not arrive as an exception.
      ASSERT_TRUE(c.refused) << c.note << ": answered, not thrown";
      ASSERT_TRUE(answer.has_value()) << c.note;
      EXPECT_EQ(answer->code(), c.code) << c.note;
      EXPECT_EQ(answer->what(), thrown) << c.note;
    } catch (const Failure& f) {
      EXPECT_FALSE(c.refused) << c.note << ": thrown " << f.what();
      EXPECT_EQ(f.code(), c.code) << c.note;
    }
    EXPECT_TRUE(Outbox().empty()) << c.note;
  }
}

TEST_F(Export, ADiskThatFailsAtAnyStepLeavesTheWholeMailOrNothing) {
  AddressBook({"Ivan Petrov <ivan@example.com>"});
  dir_.Write("files/A.BIN", std::string(5000, '\x7F'));
  dir_.Write("files/B.TXT", "b");
  Netmail m;
  m.subject = "files\\A.BIN files\\B.TXT";
  m.attribute = kAttrLocal | kAttrFileAttached;
  // The line of 1200 characters is over the limit of 998, so the text goes out as
  // quoted-printable. With the two attachments the failing steps then cover both the encoding of
  // the text and that of the files.
  m.lines = {"Hello", std::string(1200, 'x'), "--- GoldED 3.0"};
  WriteNetmail("1.msg", m);
  // A run without faults gives the mail and the envelope that every later successful run must
  // match byte for byte.
  ExportMessage(p_, "netmail\\1.msg", kMail);
  const std::string whole = dir_.Read("nmail/out/00000001.txt");
  const std::string envelope = dir_.Read("nmail/out/00000001.wrk");
  // This plan fails nothing and only counts the steps of one export. The loop then fails each of
  // them in turn, from 1 to that count.
  testkit::FailNth counter(0, 0);
  fs_.SetFaultPlan(&counter);
  ExportMessage(p_, "netmail\\1.msg", kMail);
  ASSERT_GT(counter.count(), 10);
  for (int k = 1; k <= counter.count(); ++k) {
    // The outbox is emptied before each run, so a whole mail found afterwards was written by this
    // run and is not left from the last.
    for (const std::string& name : Outbox())
      std::filesystem::remove(dir_.Host("nmail/out/" + name));
    testkit::FailNth plan(k, ENOSPC);
    fs_.SetFaultPlan(&plan);
    bool failed = false;
    try {
      ExportMessage(p_, "netmail\\1.msg", kMail);
    } catch (const Failure&) {
      failed = true;
    }
    // Taken out before the results are read, so that the checks meet no fault, and before the plan
    // goes out of scope, since the file system was given its address.
    fs_.SetFaultPlan(nullptr);
    if (failed) {
      EXPECT_TRUE(Outbox().empty()) << "failing " << plan.failed();
    } else {
      // A failure the export may step over (a work file it deletes), never one in the mail.
      EXPECT_EQ(Outbox(), (std::vector<std::string>{"00000001.txt", "00000001.wrk"}))
          << "failing " << plan.failed();
      EXPECT_EQ(dir_.Read("nmail/out/00000001.txt"), whole) << "failing " << plan.failed();
      EXPECT_EQ(dir_.Read("nmail/out/00000001.wrk"), envelope) << "failing " << plan.failed();
    }
  }
}

// The envelope's recipient reaches the server as it stands, so only one bare mailbox may stand
// there: anything else fails the export, which leaves nothing in the outbox (the message stays
// marked for the next exchange).
TEST_F(Export, ARecipientThatIsNotOneMailboxIsNotSent) {
  struct Case {
    const char* note;
    const char* name;  // UTF-8
    std::vector<std::string> book;
  };
  // When the book has no match, the name itself is tried as the address, so "Ivan" fails for not
  // being a mailbox, and so does a name made of two addresses. Latin letters match without case
  // but Cyrillic ones do not, so "иван" does not find "Иван Петров".
  const Case cases[] = {
      {"an entry learned with two addresses",
       "Alice Smith",
       {"Alice Smith <alice@example.org carol@evil.example>"}},
      {"an entry with a comma list", "Dave", {"Dave <dave@example.org,carol@evil.example>"}},
      {"an entry with envelope options",
       "Eve",
       {"Eve <a@x.example NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y.example>"}},
      {"an entry whose address is an option to the client",
       "Mallory",
       {"Mallory <-oQ/tmp@evil.example>"}},
      {"an entry without brackets gives no address, and the name is none",
       "Ivan",
       {"Ivan Petrov ivan@example.com"}},
      {"Cyrillic letters must match in case, and the name is no address",
       "иван",
       {"Иван Петров <ivan@example.ru>"}},
      {"a name written as two addresses", "a@example.com b@example.com", {"Gate <g@example.com>"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> book;
    for (const std::string& e : c.book) book.push_back(Cp866(e));
    AddressBook(book);
    Netmail m;
    m.to = Cp866(c.name);
    WriteNetmail("1.msg", m);
    // Only the kind of exception is asked for, not its code; the empty outbox is the other half of
    // the rule.
    EXPECT_THROW(ExportMessage(p_, "netmail\\1.msg", kMail), Failure) << c.note;
    EXPECT_TRUE(Outbox().empty()) << c.note;
  }
}

TEST_F(Export, AToolThatDoesNotFinishFailsTheExport) {
  struct Case {
    const char* note;
    const char* tool;    // in work\, a user's own in place of ours
    const char* script;  // its words are host paths
  };
  // The first script ends with status 0 and the second with that of truncate, so the status alone
  // does not give them away. The export has to notice that the output is missing or, with 40
  // bytes, too short.
  const Case cases[] = {
      {"an encoder that writes nothing", "mime64.exe", "#!/bin/sh\nexit 0\n"},
      {"a converter that stops half way, as on a full disk", "dos_koi.com",
       "#!/bin/sh\ntruncate -s 40 \"$2\"\n"},
  };
  dir_.Write("files/A.TXT", "a");
  Netmail m;
  m.subject = "files\\A.TXT";
  m.attribute = kAttrLocal | kAttrFileAttached;
  WriteNetmail("1.msg", m);
  for (const Case& c : cases) {
    const std::string tool = "work/" + std::string(c.tool);
    // The working tool is kept and put back at the end of the case, so that each case runs with
    // one broken tool and not two.
    const std::string ours = dir_.Read(tool);
    dir_.Write(tool, c.script);
    // The script is started as a program of its own, so it needs the right to be executed.
    std::filesystem::permissions(dir_.Host(tool), std::filesystem::perms::owner_all);
    EXPECT_THROW(ExportMessage(p_, "netmail\\1.msg", kMail), Failure) << c.note;
    EXPECT_TRUE(Outbox().empty()) << c.note;
    dir_.Write(tool, ours);
  }
}

// The gateway holds its work files in memory, where our own converter and base64 tool are done
// on the texts in memory: each mail, its envelope and the work files left are those of the
// tools started as processes, in both mail sets, in UTF-8, quoted-printable, with attachments
// (8-bit names included) and for a mail too big to be converted in memory.
TEST_F(Export, HeldWorkFilesGiveTheMailsOfTheToolsAsProcesses) {
  struct Case {
    const char* note;
    Netmail message;
    bool windows;
  };
  const std::string name = Cp866("Отчёт.TXT");
  // The length is given because the fifth of the six bytes is NUL, where a plain literal would
  // stop.
  dir_.Write("files/A.BIN", std::string("PK\3\4\0\xff", 6));
  dir_.Write("files/" + name, Cp866("Ёж"));
  Netmail cyrillic;
  cyrillic.to = Cp866("Иван Петров");
  cyrillic.subject = Cp866("Привет, Ёлка");
  cyrillic.lines = {
      "\x01"
      "Organization: " +
          Cp866("Дом"),
      Cp866("Текст «письма»"), "--- "};
  // The text has one character of three bytes and one of four, marked as UTF-8 by the CHRS kludge.
  // That literal is split after its first byte because C is a hex digit and would join the escape.
  Netmail utf8 = cyrillic;
  utf8.lines = {
      "\x01"
      "CHRS: UTF-8 4",
      "\xE2\x82\xAC \xF0\x9F\x98\x80", "--- "};
  Netmail longLines = cyrillic;
  // A single line of 1500 bytes, over the 998 that a mail line may have, which brings in
  // quoted-printable.
  longLines.lines = {std::string(1500, '\xA0'), "--- "};
  Netmail files = cyrillic;
  files.subject = "files\\A.BIN files\\" + name;
  files.attribute = kAttrLocal | kAttrFileAttached;
  Netmail big = cyrillic;
  // A thousand lines of 70 bytes make 70000 bytes of text. No line is too long, so only the size
  // of the whole sets this case apart.
  big.lines = std::vector<std::string>(1000, std::string(70, '\xE0'));
  const Case cases[] = {
      {"koi8-r", cyrillic, false},
      {"windows-1251", cyrillic, true},
      {"UTF-8", utf8, false},
      {"quoted-printable", longLines, false},
      {"attachments", files, false},
      {"attachments, windows-1251", files, true},
      {"too big for a call in memory", big, false},
  };
  KeepWorkFilesInMemory(p_);
  HostCommandRunner processes(fs_, console_);  // no tool in process
  // The second program shares the console, files, clock and environment with the first and gets
  // the same settings. What differs is how the tools run and where the work files are held, so a
  // difference in the results comes from there.
  Program by_processes(console_, fs_, processes, clock_, env_);
  by_processes.settings = p_.settings;
  auto exported = [&](Program& p) {
    for (const std::string& f : Outbox()) std::filesystem::remove(dir_.Host("nmail/out/" + f));
    // An old output file is laid out before each export, so the comparison also shows whether both
    // ways replace or delete it alike.
    fs_.WriteAll("work\\mime64.tmp", "old output");
    ExportMessage(p, "netmail\\1.msg", kMail);
    std::string files;
    for (const char* f : {"nmail\\out\\00000001.txt", "nmail\\out\\00000001.wrk",
                          "work\\subject.tmp", "work\\mime64.tmp", "work\\mime.tmp"}) {
      // Read through the file system of the program that made the export, since its work files may
      // be held in memory and not on the disk. A file that is absent is noted as "(none)", so a
      // difference in what is left behind counts too.
      files += std::string(f) + ": " + (p.fs.IsFile(f) ? p.fs.ReadAll(f) : "(none)") + "\n";
    }
    return files;
  };
  for (const Case& c : cases) {
    if (c.windows) dir_.Write("work/dos_koi.old", "");
    WriteNetmail("1.msg", c.message);
    // The order in which the two exports run is not fixed, so each empties the outbox and lays out
    // the old work file itself.
    EXPECT_EQ(exported(p_), exported(by_processes)) << c.note;
    // The marker must go before the next case, or a koi8-r case would come out as windows-1251 in
    // both programs and still compare equal.
    std::filesystem::remove(dir_.Host("work/dos_koi.old"));
  }
}

TEST(MessageId, FromKludgeValues) {
  struct Case {
    const char* value;
    const char* id;
  };
  // The last word is the serial and moves to the front; runs of punctuation in the rest become
  // single dots, and extra blanks do not matter. A bracketed id with an at sign is kept as it is,
  // one without it is rebuilt like an address, and a value with no letters or digits gives an
  // empty id.
  const Case cases[] = {
      {"2:5020/1234.5 4f1a2b3c", "<4f1a2b3c.2.5020.1234.5@example.com>"},
      {"2:5020/1234.5@fidonet 4F1A2B3C", "<4F1A2B3C.2.5020.1234.5.fidonet@example.com>"},
      {"  2:5020/1234   0001  ", "<0001.2.5020.1234@example.com>"},
      {"<abc@host.example> 9", "<abc@host.example>"},
      {"<no-at-sign> 9", "<9.no.at.sign@example.com>"},
      {"", ""},
      {"::: ///", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageIdFromKludge(c.value, "example.com"), c.id) << c.value;
  }
  // The domain is what follows the at sign. An address without one falls back to "localhost", so
  // an id still has something on its right side.
  EXPECT_EQ(MessageIdDomain("vasily@mail.example.com"), "mail.example.com");
  EXPECT_EQ(MessageIdDomain("vasily"), "localhost");
}

}  // namespace
}  // namespace postrix
