// One e-mail file into one stored message: the header pass, the copy lines, the addressing
// kludges and the header record. The conversion tools are not installed here, so HeaderWord
// gives ASCII texts back unchanged; the fixture test runs the real tools.
#include "incoming/import_mail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "netmail/msg_header.h"
#include "platform/error.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

std::string Mail(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

std::string Soh(const std::string& text) {
  return std::string(1, kSoh) + text;
}

// When the e-mail client stored each mail of these tests, and that time as the message's date
// text in the machine's local time.
const std::chrono::sys_seconds kStoredAt = std::chrono::floor<std::chrono::seconds>(
    std::chrono::system_clock::now() - std::chrono::hours(30 * 24));
const auto kStored = std::chrono::file_clock::from_sys(kStoredAt);
std::string StoredDate() {
  const std::time_t when = std::chrono::system_clock::to_time_t(kStoredAt);
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%d %b %y  %H:%M:%S", &tm);
  return std::string(text) + '\0';
}

// A program folder for imports: the user is the point 2:5020/12.7, no address book unless a
// test writes work\address.lst.
struct ImportWorld {
  ImportWorld() {
    t.dir.MakeDir("work");
    t.dir.MakeDir("netmail");
    t.p.settings.USERNAME = "Andrey Kuznetsov";
    t.p.settings.ADDRESS = "2:5020/12.7";
    t.p.settings.NETMAIL = "netmail\\";
  }
  void Import(const std::string& mail) {
    t.dir.Write("in/1.txt", mail);
    std::filesystem::last_write_time(t.dir.Host("in/1.txt"), kStored);
    ImportMail(t.p, "in\\1.txt", "netmail\\1.msg");
  }
  MsgHeader Header() { return ReadMsgHeader(t.p, "netmail\\1.msg"); }
  TestProgram t;
};

const std::vector<std::string> kBasic = {
    "From: \"Ivan Petrov\" <ivan@example.ru>",
    "To: Andrey Kuznetsov <andrey@example.org>",
    "Subject: Meeting on Saturday",
    "Date: Fri, 02 Mar 2001 09:07:13 +0300",
    "Message-ID: <a@b>",
    "",
    "Body text.",
};

TEST(ImportMail, HeaderRecordInItsByteLayout) {
  ImportWorld w;
  w.Import(Mail(kBasic));
  const std::string bytes = w.t.dir.Read("netmail/1.msg");
  ASSERT_GE(bytes.size(), kMsgHeaderSize);
  std::string expected;
  expected += std::string("Ivan Petrov") + std::string(25, '\0');
  expected += std::string("Andrey Kuznetsov") + std::string(20, '\0');
  expected += std::string("Meeting on Saturday") + std::string(53, '\0');
  expected += std::string("02 Mar 01  09:07:13") + std::string(1, '\0');
  const unsigned char integers[] = {
      0,    0,                       // timesRead
      12,   0,                       // destNode (the user's node, no point)
      0x59, 0x11,                    // origNode 4441 (the gateway)
      0,    0,                       // cost
      0x9C, 0x13,                    // origNet 5020
      0x9C, 0x13,                    // destNet 5020
      0,    0,    0, 0, 0, 0, 0, 0,  // zones and points
      0,    0,                       // replyTo
      0x85, 0x00,                    // Private, Recd, KillSent
      0,    0,                       // nextReply
  };
  expected.append(reinterpret_cast<const char*>(integers), sizeof integers);
  EXPECT_EQ(bytes.substr(0, kMsgHeaderSize), expected);
}

// The kludge and copy lines that open the message, case by case.
TEST(ImportMail, KludgesAndCopyLines) {
  const std::string intl = Soh("INTL 2:5020/12 2:5020/4441");
  const std::string msgid = Soh("MSGID: <a@b> c759abb2");  // CRC-32 of "<a@b>"
  const std::string topt = Soh("TOPT 7");
  const std::string chrs = Soh("CHRS: CP866 2");
  const struct {
    const char* what;
    bool book;
    std::vector<std::string> header;
    std::vector<std::string> kludges;
  } cases[] = {
      {"no address book: From, To copy lines",
       false,
       {"From: \"Ivan Petrov\" <ivan@example.ru>", "To: Andrey <andrey@example.org>",
        "Message-ID: <a@b>"},
       {intl, msgid, topt, chrs, Soh("From: \"\"Ivan Petrov\"\"  <ivan@example.ru>"),
        Soh("To: \"Andrey\"  <andrey@example.org>")}},
      {"copy lines without a name, and a bare list cut at its comma",
       false,
       {"Message-ID: <a@b>", "To: a@example.org, b@example.org", "Reply-To: <r@example.org>",
        "From: <ivan@example.ru>"},
       {intl, msgid, topt, chrs, Soh("From: <ivan@example.ru>"), Soh("To: a@example.org"),
        Soh("Reply-To: <r@example.org>")}},
      {"with the address book: kludges only",
       true,
       {"From: \"Ivan Petrov\" <ivan@example.ru>", "To: Andrey <andrey@example.org>",
        "Reply-To: <r@example.org>", "Message-ID: <a@b>"},
       {intl, msgid, topt, chrs}},
      {"Reply-To after the four headers is not read",
       false,
       {"From: <ivan@example.ru>", "To: <andrey@example.org>", "Subject: x",
        "Date: Fri, 02 Mar 2001 09:07:13 +0300", "Reply-To: <r@example.org>", "Message-ID: <a@b>"},
       {intl, msgid, topt, chrs, Soh("From: <ivan@example.ru>"), Soh("To: <andrey@example.org>")}},
      {"header names are compared with their case",
       false,
       {"to: <andrey@example.org>", "From: <ivan@example.ru>", "Message-ID: <a@b>"},
       {intl, msgid, topt, chrs, Soh("From: <ivan@example.ru>")}},
      {"a folded From is one header",
       false,
       {"From: \"Ivan Petrov\"", "\t<ivan@example.ru>", "Message-ID: <a@b>"},
       {intl, msgid, topt, chrs, Soh("From: \"\"Ivan Petrov\"\"  <ivan@example.ru>")}},
      {"a sender with a point address from the book",
       true,
       {"From: <olga@example.ru>", "Message-ID: <a@b>"},
       {Soh("INTL 2:5020/12 2:5030/1"), msgid, Soh("FMPT 3"), topt, chrs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportWorld w;
    if (c.book) {
      w.t.dir.Write("work/address.lst", "Olga <olga@example.ru> 2:5030/1.3\r\n");
      w.t.p.AddressList = {"Olga <olga@example.ru> 2:5030/1.3"};
    }
    std::vector<std::string> mail = c.header;
    mail.insert(mail.end(), {"", "Body."});
    w.Import(Mail(mail));
    const std::vector<std::string> body = MsgBodyLines(w.t.p, "netmail\\1.msg");
    ASSERT_GE(body.size(), c.kludges.size());
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + c.kludges.size()), c.kludges);
    if (body.size() > c.kludges.size()) {
      EXPECT_FALSE(IsKludgeLine(body[c.kludges.size()])) << body[c.kludges.size()];
    }
  }
}

// Header fields from the header pass, case by case.
TEST(ImportMail, HeaderFields) {
  const std::string longName(40, 'N');
  const std::string longSubject(80, 'S');
  const struct {
    const char* what;
    std::vector<std::string> header;
    std::string from, subject, date;  // field bytes up to the width
    std::int16_t origNet, origNode;
  } cases[] = {
      {"names and subjects are cut so that a NUL always follows",
       {"From: " + longName + " <n@example.ru>", "Subject: " + longSubject},
       std::string(35, 'N') + '\0',
       std::string(71, 'S') + '\0',
       StoredDate(),
       5020,
       4441},
      {"an empty subject is all NULs",
       {"From: <n@example.ru>", "Subject:"},
       "n@example.ru" + std::string(24, '\0'),
       std::string(72, '\0'),
       StoredDate(),
       5020,
       4441},
      {"a folded subject is one subject, and the Date after it is still read",
       {"Subject: Minutes of the meeting", " of the regional coordinators",
        "Date: Mon, 5 Aug 2002 12:34:56 +0300", "From: <n@example.ru>"},
       "n@example.ru" + std::string(24, '\0'),
       "Minutes of the meeting of the regional coordinators" + std::string(21, '\0'),
       std::string("05 Aug 02  12:34:56") + '\0',
       5020,
       4441},
      {"a subject folded without the leading blank (old mail programs) still joins, and the "
       "Date after it is read",
       {"Subject: =?unknown?Q?Min?=", "=?unknown?Q?ut?=", "=?unknown?Q?es?=",
        "Date: Mon, 5 Aug 2002 12:34:56 +0300"},
       std::string(36, '\0'),
       "Minutes" + std::string(65, '\0'),
       std::string("05 Aug 02  12:34:56") + '\0',
       0,
       0},
      {"runs of blanks in the date are single blanks to the date rule",
       {"Date: Mon,  5 Aug 2002  12:34:56 +0300"},
       std::string(36, '\0'),
       std::string(72, '\0'),
       std::string("05 Aug 02  12:34:56") + '\0',
       0,
       0},
      {"a Date the rule cannot read is not a failed scan: the mail has the date it was stored",
       {"Date:", "From: <n@example.ru>"},
       "n@example.ru" + std::string(24, '\0'),
       std::string(72, '\0'),
       StoredDate(),
       5020,
       4441},
      {"no From: sender fields stay zero",
       {"Subject: x"},
       std::string(36, '\0'),
       "x" + std::string(71, '\0'),
       StoredDate(),
       0,
       0},
      {"the header ends at a blank line: a From in the body is not the sender",
       {"Subject: x", "   ", "From: <n@example.ru>"},
       std::string(36, '\0'),
       "x" + std::string(71, '\0'),
       StoredDate(),
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportWorld w;
    std::vector<std::string> mail = c.header;
    mail.insert(mail.end(), {"", "Body."});
    w.Import(Mail(mail));
    const MsgHeader h = w.Header();
    EXPECT_EQ(h.fromUserName, c.from);
    EXPECT_EQ(h.subject, c.subject);
    EXPECT_EQ(h.dateTime, c.date);
    EXPECT_EQ(h.origNet, c.origNet);
    EXPECT_EQ(h.origNode, c.origNode);
    EXPECT_EQ(h.attribute, kImportedAttributes);
  }
}

TEST(ImportMail, DatesAsMailProgramsWriteThem) {
  const struct {
    const char* date;
    std::string dateTime;
  } cases[] = {
      {"Date: Fri, 02 Mar 2001 09:07:13 +0300", std::string("02 Mar 01  09:07:13") + '\0'},
      {"Date: 2 Mar 2001 09:07:13 +0300", std::string("02 Mar 01  09:07:13") + '\0'},
      {"Date: Friday, 2 March 2001 09:07:13 +0300", std::string("02 Mar 01  09:07:13") + '\0'},
      {"Date: Fri, 2 Mar 2001 9:07:13 -0800 (PST)", std::string("02 Mar 01  09:07:13") + '\0'},
      {"Date: Mon, 15 Aug 94 12:34:56 GMT", std::string("15 Aug 94  12:34:56") + '\0'},
      {"Date: Sat, 31 Dec 2039 23:59:59 +1400", std::string("31 Dec 39  23:59:59") + '\0'},
      {"Date: yesterday", StoredDate()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    ImportWorld w;
    w.Import(Mail({c.date, "From: <n@example.ru>", "", "Body."}));
    EXPECT_EQ(w.Header().dateTime, c.dateTime);
  }
}

// A mail without a Date (some scripts and phones send none) has the date it was received,
// not an empty date field: its newest Received field's date, else the time it was stored.
TEST(ImportMail, AMailWithoutADateHasTheDateItWasReceived) {
  const std::string mx =
      "Received: from mail.example.ru (mail.example.ru [192.0.2.7])\r\n"
      "\tby mx.example.org (Postfix) with ESMTPS id 4F2A1;\r\n"
      "\tTue, 22 Dec 2026 13:05:09 +0300 (MSK)";
  const struct {
    const char* what;
    std::vector<std::string> header;
    std::string dateTime;
  } cases[] = {
      {"the newest Received (the topmost) gives it",
       {mx, "Received: by mail.example.ru; Tue, 22 Dec 2026 12:58:00 +0300"},
       std::string("22 Dec 26  13:05:09") + '\0'},
      {"a Received without a date is passed over",
       {"Received: from localhost by mail.example.ru", mx},
       std::string("22 Dec 26  13:05:09") + '\0'},
      {"a Date that cannot be read counts as none",
       {"Date: soon", mx},
       std::string("22 Dec 26  13:05:09") + '\0'},
      {"a Date wins over every Received",
       {mx, "Date: Mon, 21 Dec 2026 23:00:00 +0300"},
       std::string("21 Dec 26  23:00:00") + '\0'},
      {"no Received: the time the client stored the mail", {}, StoredDate()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportWorld w;
    std::vector<std::string> mail = c.header;
    mail.insert(mail.end(), {"From: <n@example.ru>", "Subject: s", "", "Body."});
    w.Import(Mail(mail));
    EXPECT_EQ(w.Header().dateTime, c.dateTime);
  }
}

// An SOH in the mail's text would make its line a kludge (FLAGS, INTL, a second MSGID) for
// every program that reads or passes on the message.
TEST(ImportMail, MailTextNeverBecomesAKludge) {
  ImportWorld w;
  w.t.dir.Write("work/address.lst", "");
  w.Import(Mail({"From: <ivan@example.ru>", "Content-Type: text/plain; charset=us-ascii", "",
                 "\x01"
                 "FLAGS KFS",
                 "a \x01 b"}));
  const std::vector<std::string> lines = MsgBodyLines(w.t.p, "netmail\\1.msg");
  int kludges = 0;
  for (const std::string& l : lines) kludges += !l.empty() && l[0] == kSoh;
  EXPECT_EQ(kludges, 4);  // INTL, MSGID, TOPT, CHRS
  EXPECT_NE(std::find(lines.begin(), lines.end(), "@FLAGS KFS"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "a @ b"), lines.end());
}

// Without a From: line no addressing kludge can be built: the INTL and MSGID places hold
// empty lines.
TEST(ImportMail, NoFromGivesEmptyAddressingLines) {
  ImportWorld w;
  w.Import(Mail({"Subject: x", "", "Body."}));
  const std::vector<std::string> body = MsgBodyLines(w.t.p, "netmail\\1.msg");
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body[0], "");
  EXPECT_EQ(body[1], "");
}

// The MSGID carries the mail's Message-ID as its origin, so that a reply written in an editor
// (which copies the MSGID into its REPLY) names the mail it answers; without one, the sender's
// address. The serial tells mails apart: the CRC-32 of the Message-ID, or of the whole file
// when the mail has none; the same mail twice keeps its serial, so a dupe checker sees the copy.
TEST(ImportMail, MsgidNamesTheMailAndItsSerialIsPerMail) {
  auto msgid = [](const std::vector<std::string>& header) {
    ImportWorld w;
    std::vector<std::string> mail = header;
    mail.insert(mail.end(), {"", "Body."});
    w.Import(Mail(mail));
    const std::string line = MsgBodyLines(w.t.p, "netmail\\1.msg").at(1);
    EXPECT_TRUE(line.starts_with(Soh("MSGID: "))) << line;
    return line.substr(8);
  };
  const std::string a =
      msgid({"From: <n@example.ru>", "Message-ID: <20010311.0001@gen.example.ru>"});
  EXPECT_EQ(a, "<20010311.0001@gen.example.ru> 628dc0a6");
  EXPECT_EQ(msgid({"From: <n@example.ru>", "Message-Id:", "  <20010311.0001@gen.example.ru>"}), a)
      << "any case of the name, folded value";
  const struct {
    const char* what;
    const char* id;
    const char* origin;  // the MSGID up to its serial
  } forms[] = {
      {"a comment after the id", "<x.1@example.ru> (added by the list)", "<x.1@example.ru>"},
      {"a blank inside: quoted", "<junk id@illegal>", "\"<junk id@illegal>\""},
      {"a quote inside: quoted, doubled", "<a\"b@c>", "\"<a\"\"b@c>\""},
      {"no address form: the sender's address", "just-text", "2:5020/4441"},
  };
  for (const auto& f : forms) {
    const std::string got = msgid({"From: <n@example.ru>", std::string("Message-ID: ") + f.id});
    EXPECT_EQ(got.substr(0, got.rfind(' ')), f.origin) << f.what;
    EXPECT_EQ(got.size() - got.rfind(' ') - 1, 8u) << f.what;
  }
  const std::string b =
      msgid({"From: <n@example.ru>", "Message-ID: <20010311.0002@gen.example.ru>"});
  EXPECT_NE(a.substr(a.rfind(' ')), b.substr(b.rfind(' ')));
  const std::string c = msgid({"From: <n@example.ru>", "Subject: one"});
  const std::string d = msgid({"From: <n@example.ru>", "Subject: two"});
  EXPECT_TRUE(c.starts_with("2:5020/4441 ")) << c;
  EXPECT_NE(c, d);
  EXPECT_EQ(c.size(), 20u);
  EXPECT_EQ(msgid({"From: <n@example.ru>", "Subject: one"}), c);
}

TEST(ImportMail, EmptySourceWritesNothing) {
  ImportWorld w;
  w.Import("");
  EXPECT_FALSE(w.t.dir.Exists("netmail/1.msg"));
  EXPECT_FALSE(w.t.dir.Exists("netmail/IMPORT.$$$"));
}

TEST(ImportMail, FailuresLeaveNoMessage) {
  {
    SCOPED_TRACE("an ADDRESS without a zone cannot be split into net and node");
    ImportWorld w;
    w.t.p.settings.ADDRESS = "5020/12";
    EXPECT_THROW(w.Import(Mail(kBasic)), Failure);
    EXPECT_FALSE(w.t.dir.Exists("netmail/1.msg"));
  }
  {
    SCOPED_TRACE("a message of that number that appeared meanwhile is not replaced");
    ImportWorld w;
    w.t.dir.Write("netmail/1.msg", "GoldED's own");
    try {
      w.Import(Mail(kBasic));
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kErrFileExists);
    }
    EXPECT_EQ(w.t.dir.Read("netmail/1.msg"), "GoldED's own");
  }
}

}  // namespace
}  // namespace postrix
