// The netmail tool's text rules: what code page 866 keeps and what it replaces, the
// terminal's sets, the FidoNet quoting, and which recipients the export can send to.
#include "reader/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "netmail/gateway_netmail.h"
#include "reader/netmail_area.h"
#include "reader/new_message.h"
#include "reader/terminal_charset.h"
#include "testkit/cp866_text.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::Cp866;

TEST(Cp866Listing, KeepsWhatCodePage866HoldsAndListsEachStandInOnce) {
  struct Case {
    const char* utf8;
    const char* cp866_as_utf8;  // the stored text, read back
    std::vector<std::string> replaced;
  } cases[] = {
      {"Привет, Ёжик! ╔═╗ №5 ° √ ■", "Привет, Ёжик! ╔═╗ №5 ° √ ■", {}},
      {"«Цитата» — “quote” … ‘x’",
       "\"Цитата\" - \"quote\" ... 'x'",
       {"«", "»", "—", "“", "”", "…", "‘", "’"}},
      {"café naïve ß", "cafe naive ss", {"é", "ï", "ß"}},
      {"€ and € again", "E and E again", {"€"}},
      {"emoji \xF0\x9F\x98\x80", "emoji ?", {"\xF0\x9F\x98\x80"}},
      {"plain ASCII", "plain ASCII", {}},
      {"a run of ASCII longer than eight bytes, then Ж",
       "a run of ASCII longer than eight bytes, then Ж",
       {}},
      // Bytes that are no well-formed UTF-8 read as windows-1251, each listed as it stands.
      {"\xD0", "Р", {"\xD0"}},
      {"x\xD0"
       "A \x80",
       "xРA ?",
       {"\xD0"
        "A",
        "\x80"}},
  };
  for (const Case& c : cases) {
    const Cp866Text t = Utf8ToCp866Listing(c.utf8);
    EXPECT_EQ(Cp866TextToUtf8(t.text), c.cp866_as_utf8) << c.utf8;
    EXPECT_EQ(t.replaced, c.replaced) << c.utf8;
  }
}

// Code page 866 text through each terminal set and back: Cyrillic, ё and box drawing arrive
// where the set has them; KOI8-R has the box lines, windows-1251 only look-alikes.
TEST(TerminalCharset, Cp866TextInEverySet) {
  const std::string text = Cp866("Съешь ещё, Ёлка ╔═╗ │");
  struct Case {
    TerminalCharset set;
    const char* back;  // the terminal's bytes as UTF-8
  } cases[] = {
      {TerminalCharset::kUtf8, "Съешь ещё, Ёлка ╔═╗ │"},
      {TerminalCharset::kKoi8r, "Съешь ещё, Ёлка ╔═╗ │"},
      {TerminalCharset::kCp1251, "Съешь ещё, Ёлка +=+ |"},
      {TerminalCharset::kCp866, "Съешь ещё, Ёлка ╔═╗ │"},
  };
  for (const Case& c : cases) {
    const std::string shown = Cp866ToTerminal(text, c.set);
    EXPECT_EQ(TerminalToUtf8(shown, c.set), c.back) << static_cast<int>(c.set);
    EXPECT_EQ(Utf8ToTerminal(c.back, c.set), shown) << static_cast<int>(c.set);
  }
  for (const char* name : {"UTF-8", "utf8", "KOI8-R", "koi8r", "CP1251", "windows-1251", "IBM866",
                           "cp866", "W-I-N-D-O-W-S-1-2-5-1", "__866__"}) {
    EXPECT_TRUE(CharsetByName(name)) << name;
  }
  for (const char* name : {"ISO-8859-1", "windows-12511", "windows-1251 ", "", "utf"}) {
    EXPECT_FALSE(CharsetByName(name)) << name;
  }
}

// One set's converter for many texts converts each as it would alone: a text that leaves the
// converter inside a shifted run (UTF-7's "+...") does not change how the next one reads.
TEST(StoredCharset, EachTextFromTheSetsStart) {
  const char* texts[] = {"+BB8", "A+BB8-B", "caf\xe9", "", "+BB8", "AAAA"};
  for (const char* set : {"UTF-7", "ISO-8859-1", "CP866", "KOI8-R", "NO-SUCH-SET"}) {
    StoredCharset charset(set);
    for (const char* text : texts) {
      EXPECT_EQ(charset.ToUtf8(text), StoredTextToUtf8(text, set)) << set << " " << text;
    }
  }
  StoredCharset utf7("UTF-7");
  EXPECT_EQ(utf7.ToUtf8("+BB8"), "П");
  EXPECT_EQ(utf7.ToUtf8("AAAA"), "AAAA");
  std::string out = "x";
  utf7.AppendUtf8(out, "+BB8-");
  EXPECT_EQ(out, "xП");
}

// A CHRS kludge names the set of a message's text; without one it is code page 866.
TEST(MessageCharset, FromTheChrsKludge) {
  struct Case {
    std::vector<std::string> body;
    const char* charset;
  } cases[] = {
      {{"\x01"
        "CHRS: UTF-8 4",
        "text"},
       "UTF-8"},
      {{"\x01"
        "CHRS: CP866 2"},
       "CP866"},
      {{"\x01"
        "CHRS: +7_FIDO 2"},
       "CP866"},
      {{"\x01"
        "CODEPAGE: KOI8-R"},
       "KOI8-R"},
      {{"\x01"
        "CHRS: LATIN-1 2"},
       "ISO-8859-1"},
      {{"\x01"
        "CHRS: IBMPC 2"},
       "CP437"},
      {{"\x01"
        "CHRS: NO-SUCH-SET 2"},
       "CP866"},
      {{"no kludge"}, "CP866"},
  };
  // Twice, and through more sets than the answers kept about the C library's sets: each
  // answer stays right when it is remembered and after it is forgotten.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) EXPECT_EQ(MessageCharset(c.body), c.charset) << c.body[0];
    for (const char* set : {"LATIN-2", "LATIN-5", "LATIN-9", "CP1252", "CP1250", "ISO-8859-5",
                            "MACCYRILLIC", "NO-SET-1", "NO-SET-2", "UTF-16"}) {
      const bool known = std::string_view(set).substr(0, 6) != "NO-SET";
      EXPECT_EQ(MessageCharset({std::string("\x01"
                                            "CHRS: ") +
                                set + " 2"}) != "CP866",
                known)
          << set;
    }
  }
  EXPECT_EQ(StoredTextToUtf8("\xd0\x9f\xd1\x80\xd0\xb8", "UTF-8"), "При");
  EXPECT_EQ(StoredTextToUtf8("caf\xe9", "ISO-8859-1"), "café");
  EXPECT_EQ(StoredTextToUtf8("\xf0\xd2\xc9", "KOI8-R"), "При");
}

TEST(Quoting, InitialsAndQuoteMarks) {
  EXPECT_EQ(Initials("Sergey Ivanov"), "SI");
  EXPECT_EQ(Initials("robot@example.net"), "R");
  EXPECT_EQ(Initials(Cp866("ольга сидорова")), Cp866("ОС"));
  EXPECT_EQ(Initials("A B C D"), "ABC");
  struct Case {
    const char* line;
    const char* quoted;
  } cases[] = {
      {"Hello there", " SI> Hello there"},
      {"", ""},
      {"   ", ""},
      {" AB> earlier", " AB>> earlier"},
      {" SI>> older", " SI>>> older"},
      {"> mail quote", ">> mail quote"},
      {"a -> b", " SI> a -> b"},
      {"<b>bold</b>", " SI> <b>bold</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteLine(c.line, "SI"), c.quoted) << c.line;
}

TEST(Recipients, BookNamesAndEmailAddressesOnly) {
  testkit::TestProgram t;
  t.p.AddressList = {"Sergey Ivanov <sergey@example.org> 2:5020/4441.1",
                     "Mail Robot <robot@example.net>", Cp866("Ольга <olga@example.ru>")};
  struct Case {
    std::string to;
    RecipientKind kind;
  } cases[] = {
      {"Sergey Ivanov", RecipientKind::kBookName},
      {"sergey ivanov", RecipientKind::kBookName},  // Latin letters without case
      {Cp866("Ольга"), RecipientKind::kBookName},
      {"Sergey", RecipientKind::kUnknown},  // a part of a name is no name
      {"someone@example.com", RecipientKind::kEmailAddress},
      {"postrix@localhost", RecipientKind::kEmailAddress},
      {"a@.example.com", RecipientKind::kUnknown},
      {"two@at@example.com", RecipientKind::kUnknown},
      {"Name <x@example.com>", RecipientKind::kUnknown},
      {"Vasya Pupkin", RecipientKind::kUnknown},
      // What the export would refuse to send is refused here already.
      {"-oQ@example.com", RecipientKind::kUnknown},
      {"a..b@example.com", RecipientKind::kUnknown},
      {"a@exa_mple.com", RecipientKind::kUnknown},
      {"a@example..com", RecipientKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckRecipient(t.p, c.to), c.kind) << c.to;
}

// Whether a message is received and new, and what reading it changes.
TEST(ReadMarks, TimesReadAndRecd) {
  struct Case {
    const char* what;
    std::uint16_t attribute;
    const char* to;
    std::int16_t timesRead;
    bool received, isNew, changes;
    std::uint16_t after;
  } cases[] = {
      {"imported", kImportedAttributes, "Ivan Petrov", 0, true, true, true, kImportedAttributes},
      {"imported, read", kImportedAttributes, "Ivan Petrov", 2, true, false, true,
       kImportedAttributes},
      {"to the user, Recd not yet set", kAttrPrivate, "ivan petrov", 0, true, true, true,
       kAttrPrivate | kAttrRecd},
      {"to send", kAttrLocal | kAttrPrivate, "Ivan Petrov", 0, false, false, false,
       kAttrLocal | kAttrPrivate},
      {"for someone else", 0, "Sergey Ivanov", 0, false, false, false, 0},
  };
  for (const Case& c : cases) {
    MsgHeader h;
    h.attribute = c.attribute;
    h.toUserName = c.to;
    h.timesRead = c.timesRead;
    EXPECT_EQ(IsReceived(h, "Ivan Petrov"), c.received) << c.what;
    EXPECT_EQ(IsNew(h, "Ivan Petrov"), c.isNew) << c.what;
    EXPECT_EQ(MarkReadOnShow(h, "Ivan Petrov"), c.changes) << c.what;
    EXPECT_EQ(h.attribute, c.after) << c.what;
    EXPECT_EQ(h.timesRead, c.timesRead + (c.changes ? 1 : 0)) << c.what;
    EXPECT_FALSE(IsNew(h, "Ivan Petrov")) << c.what;
  }
}

// An answer goes to the e-mail address the original came from, with "Re: " once, the
// original's MSGID and its text quoted.
TEST(StartReply, ToTheSendersEmailAddress) {
  testkit::TestProgram t;
  t.p.AddressList = {"Sergey Ivanov <sergey@example.org> 2:5020/4441.1"};
  auto message = [](std::string from, std::string subject, std::vector<std::string> body,
                    std::int16_t net = 5020, std::int16_t node = 4441) {
    AreaMessage m;
    m.header.fromUserName = from;
    m.header.subject = subject;
    m.header.dateTime = std::string("05 Aug 02  12:34:56") + '\0';
    m.header.origNet = net;
    m.header.origNode = node;
    m.body = std::move(body);
    return m;
  };
  struct Case {
    const char* what;
    AreaMessage original;
    const char* to;
    const char* subject;
    const char* replyId;
    const char* toAddress = "";  // FidoNet netmail goes back where it came from
  } cases[] = {
      {"sender in the book",
       message("Sergey Ivanov", "Hello", {"\x01MSGID: 2:5020/4441 1a2b3c4d", "Hi"}),
       "sergey@example.org", "Re: Hello", "2:5020/4441 1a2b3c4d"},
      {"From kludge (no book)",
       message("Olga", "Re: Plans",
               {"\x01MSGID: <abc@host> 0badf00d",
                "\x01"
                "From: \"Olga\" <olga@example.ru>",
                "Hi"}),
       "olga@example.ru", "Re: Plans", "<abc@host> 0badf00d"},
      {"Reply-To wins over From",
       message("Olga", "RE: x",
               {"\x01"
                "From: olga@example.ru",
                "\x01Reply-To: list@example.ru"}),
       "list@example.ru", "RE: x", ""},
      {"a sender from the gateway stays a name", message("Vasya Pupkin", "Fido", {"Hi"}),
       "Vasya Pupkin", "Re: Fido", ""},
      {"FidoNet netmail from a node",
       message("Vasya Pupkin", "Fido",
               {"\x01INTL 2:5020/4441 2:5030/1234",
                "\x01"
                "FMPT 7",
                "\x01MSGID: 2:5030/1234.7 11223344", "Hi"},
               5030, 1234),
       "Vasya Pupkin", "Re: Fido", "2:5030/1234.7 11223344", "2:5030/1234.7"},
      {"FidoNet netmail from someone in the book",
       message("Sergey Ivanov", "Fido", {"Hi"}, 5030, 1234), "sergey@example.org", "Re: Fido", ""},
  };
  for (const Case& c : cases) {
    const ReplyStart r = StartReply(t.p, c.original);
    EXPECT_EQ(r.to, c.to) << c.what;
    EXPECT_EQ(r.toAddress, c.toAddress) << c.what;
    EXPECT_EQ(r.subject, c.subject) << c.what;
    EXPECT_EQ(r.replyId, c.replyId) << c.what;
  }
  const ReplyStart r = StartReply(
      t.p, message("Sergey Ivanov", "Hello",
                   {"\x01MSGID: 2:5020/4441 1a2b3c4d", "", "First line", " XY> his quote", "",
                    "Last", "", "--- GoldED", " * Origin: somewhere (2:5020/4441)"}));
  const std::vector<std::string> quote = {
      "In a message of 05 Aug 02, Sergey Ivanov (5020/4441) wrote:",
      "",
      " SI> First line",
      " XY>> his quote",
      "",
      " SI> Last",
      ""};
  EXPECT_EQ(r.quote, quote);
}

// A new message: the user's name and address, for the gateway, Local and Private, the kludges
// in their order, the text kept from becoming kludges or a tearline.
TEST(BuildMessage, HeaderKludgesAndText) {
  testkit::TestProgram t;
  t.p.settings.USERNAME = "Ivan Petrov";
  t.p.settings.ADDRESS = "2:5020/4441.12";
  t.p.settings.GateAddress = "2:5020/4441";
  Draft d;
  d.to = "robot@example.net";
  d.subject = "Hi";
  d.text = {"\x01not a kludge", "--- not a tearline", "end"};
  d.replyId = "<abc@host> 0badf00d";
  d.replyTo = 7;
  const NewMessage m = BuildMessage(t.p, d);
  EXPECT_EQ(MsgFieldText(m.header.fromUserName), "Ivan Petrov");
  EXPECT_EQ(MsgFieldText(m.header.toUserName), "robot@example.net");
  EXPECT_EQ(m.header.fromUserName.size(), 36u);
  EXPECT_EQ(m.header.fromUserName[11], '\0') << "NUL padding, as the import writes";
  EXPECT_EQ(m.header.dateTime, std::string("22 Dec 26  14:00:00") + '\0');
  EXPECT_EQ(m.header.attribute, kAttrLocal | kAttrPrivate);
  EXPECT_EQ(m.header.replyTo, 7);
  EXPECT_EQ(m.header.origNet, 5020);
  EXPECT_EQ(m.header.origNode, 4441);
  EXPECT_EQ(m.header.destNode, 4441);
  ASSERT_EQ(m.body.size(), 12u);
  EXPECT_EQ(m.body[0], "\x01INTL 2:5020/4441 2:5020/4441");
  EXPECT_EQ(m.body[1],
            "\x01"
            "FMPT 12");
  EXPECT_TRUE(m.body[2].starts_with("\x01MSGID: 2:5020/4441.12 ")) << m.body[2];
  EXPECT_EQ(m.body[2].size(), std::string("\x01MSGID: 2:5020/4441.12 ").size() + 8);
  EXPECT_EQ(m.body[3], "\x01REPLY: <abc@host> 0badf00d");
  EXPECT_EQ(m.body[4],
            "\x01"
            "CHRS: CP866 2");
  EXPECT_EQ(m.body[5], "\x01To: robot@example.net");
  EXPECT_EQ(m.body[6], "@not a kludge");
  EXPECT_EQ(m.body[7], " --- not a tearline");
  EXPECT_EQ(m.body[8], "end");
  EXPECT_EQ(m.body[9], "");
  EXPECT_EQ(m.body[10], "--- POSTRIX-msg v.2.72");
  EXPECT_EQ(m.body[11], " * Origin: Ivan Petrov (2:5020/4441.12)");
  EXPECT_NE(BuildMessage(t.p, d).body[2], m.body[2]) << "every message its own MSGID";

  d.attachments = {"files\\A.ZIP", "\\home\\ivan\\b.txt"};
  const NewMessage withFiles = BuildMessage(t.p, d);
  EXPECT_EQ(withFiles.header.attribute, kAttrLocal | kAttrPrivate | kAttrFileAttached);
  EXPECT_EQ(MsgFieldText(withFiles.header.subject), "files\\A.ZIP \\home\\ivan\\b.txt");
}

// Netmail to a FidoNet node: addressed there in the header and the kludges, no To kludge, and
// the gateway's outgoing scan leaves it to the FidoNet mailer.
TEST(BuildMessage, ToAFidoNetNode) {
  testkit::TestProgram t;
  t.p.settings.USERNAME = "Ivan Petrov";
  t.p.settings.ADDRESS = "2:5020/4441.12";
  t.p.AddressList = {"Sergey Ivanov <sergey@example.org>"};
  struct Case {
    const char* address;
    const char* intl;
    std::int16_t net, node;
    const char* topt;  // "" for none
  } cases[] = {
      {"2:5030/1234", "\x01INTL 2:5030/1234 2:5020/4441", 5030, 1234, ""},
      {"1:229/426.3", "\x01INTL 1:229/426 2:5020/4441", 229, 426, "\x01TOPT 3"},
      {"5030/1234", "\x01INTL 2:5030/1234 2:5020/4441", 5030, 1234, ""},  // the user's zone
  };
  for (const Case& c : cases) {
    Draft d;
    d.to = "Vasya Pupkin";
    d.toAddress = c.address;
    d.subject = "Hi";
    d.text = {"Hello"};
    EXPECT_EQ(FidoRecipientProblem(t.p, d.to, d.toAddress), "") << c.address;
    const NewMessage m = BuildMessage(t.p, d);
    EXPECT_EQ(m.header.destNet, c.net) << c.address;
    EXPECT_EQ(m.header.destNode, c.node) << c.address;
    EXPECT_EQ(m.body[0], c.intl) << c.address;
    const bool topt = std::find(m.body.begin(), m.body.end(), c.topt) != m.body.end();
    EXPECT_TRUE(*c.topt == '\0' || topt) << c.address;
    for (const std::string& line : m.body) EXPECT_FALSE(line.starts_with("\x01To:")) << line;
    EXPECT_EQ(ClassifyOutgoing(t.p, m.header, m.body), OutgoingKind::kFidoNet) << c.address;
  }
  struct Refused {
    const char* name;
    const char* address;
    const char* problem;
  } refused[] = {
      {"Vasya Pupkin", "2:5030", "is no FidoNet address"},
      {"Vasya Pupkin", "somewhere", "is no FidoNet address"},
      {"vasya@example.org", "2:5030/1234", "goes through the gateway"},
      {"Sergey Ivanov", "2:5030/1234", "would send this netmail to sergey@example.org"},
  };
  for (const Refused& r : refused) {
    EXPECT_NE(FidoRecipientProblem(t.p, r.name, r.address).find(r.problem), std::string::npos)
        << r.name << " at " << r.address;
  }
}

TEST(FidoAddress, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* formatted;  // "" when it is no address
  } cases[] = {
      {"2:5020/4441.12", "2:5020/4441.12"},
      {"2:5020/4441", "2:5020/4441"},
      {"5020/4441", "5020/4441"},
      {"2:5020/4441.0", "2:5020/4441"},
      {"2:5020/4441@fidonet", "2:5020/4441"},
      {"2:5020", ""},
      {"", ""},
      {"2:5020/x", ""},
  };
  for (const Case& c : cases) {
    const auto a = ParseFidoAddress(c.text);
    EXPECT_EQ(a ? FormatFidoAddress(*a) : "", c.formatted) << c.text;
  }
}

}  // namespace
}  // namespace postrix
