// The parsed view of a received mail: header fields, the part tree, parameters, positions and
// decoding, on small mails shaped like those today's clients write, and on the fixture mails
// judged by Python's email package.
#include "incoming/mail_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/fixture_mail.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

// Joins lines with CR LF, as the e-mail client stores a received mail.
std::string Mail(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

TEST(MailViewHeader, FoldedFieldsAreUnfoldedAndKeepTheirPhysicalLines) {
  MailView v = MailView::Parse(Mail({
      "From: Ivan <ivan@example.ru>",
      "Subject: =?koi8-r?B?8NLJ18XU?=",  // Thunderbird folds a long subject like this
      " =?koi8-r?B?IMfP0s/E?=",
      "Received: from a",
      "\tby b;",
      "\tTue, 1 Jan 2026",
      "Date: Tue, 1 Jan 2026 10:00:00 +0300",
      "",
      "body",
  }));
  ASSERT_EQ(v.header().size(), 4u);
  const MailHeaderField* subject = FindField(v.header(), "subject");
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(subject->Line(), "Subject: =?koi8-r?B?8NLJ18XU?= =?koi8-r?B?IMfP0s/E?=");
  EXPECT_EQ(subject->firstLine, 2);
  EXPECT_EQ(subject->lastLine, 3);
  const MailHeaderField* received = FindField(v.header(), "Received");
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->value, " from a\tby b;\tTue, 1 Jan 2026");
  EXPECT_EQ(received->lastLine, 6);
  EXPECT_EQ(FindField(v.header(), "Date")->firstLine, 7);
  EXPECT_EQ(v.headerBlankLine(), 8);
  EXPECT_EQ(v.mail().bodyFirstLine, 9);
  EXPECT_EQ(v.Line(9), "body");
  EXPECT_EQ(FindField(v.header(), "Cc"), nullptr);
}

// A folded value loses the line ends of its continuation lines whatever they are: CR LF, a
// lone LF (a mail saved on Unix), a lone CR (an old Mac client), or CR CR LF (a CR LF text
// written again in text mode).
TEST(MailViewHeader, FoldedValueLosesEveryKindOfLineEnd) {
  struct Case {
    const char* mail;
    const char* note;
  } cases[] = {
      {"Received: from a\r\n\tby b;\r\n Tue\r\nX: y\r\n\r\nbody", "CR LF"},
      {"Received: from a\n\tby b;\n Tue\nX: y\n\nbody", "LF"},
      {"Received: from a\r\tby b;\r Tue\r\nX: y\r\n\r\nbody", "CR"},
      {"Received: from a\r\r\n\tby b;\r\r\n Tue\r\nX: y\r\n\r\nbody", "CR CR LF"},
  };
  for (const Case& c : cases) {
    MailView v = MailView::Parse(c.mail);
    const MailHeaderField* received = FindField(v.header(), "Received");
    ASSERT_NE(received, nullptr) << c.note;
    EXPECT_EQ(received->value, " from a\tby b; Tue") << c.note;
  }
}

TEST(MailViewHeader, MailWithoutEmptyLineIsAllHeaderAndEmptyFileHasNothing) {
  MailView v = MailView::Parse("From: a@b\r\nSubject: x\r\n");
  EXPECT_EQ(v.header().size(), 2u);
  EXPECT_EQ(v.headerBlankLine(), 0);
  EXPECT_TRUE(v.RawBody(v.mail()).empty());

  MailView empty = MailView::Parse("");
  EXPECT_EQ(empty.lineCount(), 0);
  EXPECT_TRUE(empty.header().empty());
  EXPECT_EQ(empty.parts().size(), 1u);
}

// The part tree as "depth type/subtype name", one entry per part in file order.
std::vector<std::string> Tree(const MailView& v) {
  std::vector<std::string> out;
  for (const MailPart& p : v.parts()) {
    std::string row = std::to_string(p.depth) + " " + p.type + "/" + p.subtype;
    if (!p.fileName.empty()) row += " " + p.fileName;
    out.push_back(row);
  }
  return out;
}

struct TreeCase {
  const char* what;
  std::string mail;
  std::vector<std::string> tree;
};

TEST(MailViewParts, TreeNamesAndParameters) {
  const std::vector<TreeCase> cases = {
      {"MIME-Version ahead of a quoted boundary, two attachments (Python, Thunderbird)",
       Mail({"MIME-Version: 1.0",
             "Content-Type: multipart/mixed; boundary=\"==b1==\"",
             "",
             "--==b1==",
             "Content-Type: text/plain; charset=koi8-r",
             "",
             "text",
             "--==b1==",
             "Content-Type: application/zip; name=\"one.zip\"",
             "Content-Transfer-Encoding: base64",
             "",
             "AAAA",
             "--==b1==",
             "Content-Type: application/zip",
             "Content-Disposition: attachment;",
             " filename=\"two.zip\"",
             "Content-Transfer-Encoding: base64",
             "",
             "AAAA",
             "--==b1==--"}),
       {"0 multipart/mixed", "1 text/plain", "1 application/zip one.zip",
        "1 application/zip two.zip"}},
      {"RFC 2231 name with charset (mutt)",
       Mail({"Content-Type: multipart/mixed; boundary=b", "", "--b",
             "Content-Type: application/msword",
             "Content-Disposition: attachment; filename*=koi8-r''%CF%D4%DE%A3%D4.doc", "", "x",
             "--b--"}),
       {"0 multipart/mixed", "1 application/msword отчёт.doc"}},
      {"RFC 2231 continuations (Python for long names)",
       Mail({"Content-Type: multipart/mixed; boundary=b", "", "--b",
             "Content-Type: application/octet-stream", "Content-Disposition: attachment;",
             " filename*0*=utf-8''%D1%81%D0%BC%D0%B5;", " filename*1*=%D1%82%D0%B0.xls", "", "x",
             "--b--"}),
       {"0 multipart/mixed", "1 application/octet-stream смета.xls"}},
      {"RFC 2047 word inside a quoted name (Outlook, Python legacy API)",
       Mail({"Content-Type: multipart/mixed; boundary=b", "", "--b",
             "Content-Type: image/jpeg; name=\"=?koi8-r?b?xs/Uzy5qcGc=?=\"", "", "x", "--b--"}),
       {"0 multipart/mixed", "1 image/jpeg фото.jpg"}},
      {"nested alternative inside mixed, boundary a prefix of the other (Gmail)",
       Mail({"Content-Type: multipart/mixed; boundary=\"000a\"",
             "",
             "--000a",
             "Content-Type: multipart/alternative; boundary=\"000a1\"",
             "",
             "--000a1",
             "Content-Type: text/plain; charset=\"UTF-8\"",
             "",
             "plain",
             "--000a1",
             "Content-Type: text/html; charset=\"UTF-8\"",
             "",
             "<b>html</b>",
             "--000a1--",
             "",
             "--000a",
             "Content-Type: application/pdf; name=\"a.pdf\"",
             "",
             "x",
             "--000a--"}),
       {"0 multipart/mixed", "1 multipart/alternative", "2 text/plain", "2 text/html",
        "1 application/pdf a.pdf"}},
      {"one-character boundary (mpack), part without header lines",
       Mail({"Content-Type: multipart/mixed; boundary=\"-\"", "", "---", "", "text", "---",
             "Content-Type: application/zip; name=\"a.zip\"", "", "x", "-----"}),
       {"0 multipart/mixed", "1 text/plain", "1 application/zip a.zip"}},
      {"forwarded message",
       Mail({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "see below", "--b",
             "Content-Type: message/rfc822", "", "From: x@y", "Subject: old", "", "old text",
             "--b--"}),
       {"0 multipart/mixed", "1 text/plain", "1 message/rfc822", "2 text/plain"}},
      {"no MIME at all", Mail({"From: a@b", "", "hello"}), {"0 text/plain"}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Tree(MailView::Parse(c.mail)), c.tree);
  }
}

TEST(MailViewParts, LineRangesOfHeadersBodiesAndDelimiters) {
  MailView v = MailView::Parse(Mail({
      "MIME-Version: 1.0",                                   // 1
      "Content-Type: multipart/mixed; boundary=\"XX\"",      // 2
      "",                                                    // 3
      "preamble",                                            // 4
      "--XX",                                                // 5
      "Content-Type: text/plain; charset=\"windows-1251\"",  // 6
      "Content-Transfer-Encoding: quoted-printable",         // 7
      "",                                                    // 8
      "line one=",                                           // 9
      " joined",                                             // 10
      "--XX",                                                // 11
      "Content-Type: application/octet-stream;",             // 12
      " name=\"data.bin\"",                                  // 13
      "Content-Transfer-Encoding: BASE64",                   // 14
      "",                                                    // 15
      "AAEC",                                                // 16
      "--XX--",                                              // 17
      "epilogue",                                            // 18
  }));
  ASSERT_EQ(v.parts().size(), 3u);
  const MailPart& root = v.mail();
  EXPECT_EQ(root.boundary, "XX");
  EXPECT_EQ(root.delimiterLines, (std::vector<int>{5, 11, 17}));
  EXPECT_EQ(root.children, (std::vector<int>{1, 2}));
  const MailPart& text = v.parts()[1];
  EXPECT_EQ(text.firstLine, 6);
  EXPECT_EQ(text.blankLine, 8);
  EXPECT_EQ(text.bodyFirstLine, 9);
  EXPECT_EQ(text.bodyLastLine, 10);
  EXPECT_EQ(text.charset, "windows-1251");
  EXPECT_EQ(text.encoding, "quoted-printable");
  EXPECT_EQ(v.DecodedBody(text), "line one joined");
  const MailPart& data = v.parts()[2];
  EXPECT_EQ(data.header.size(), 2u);
  EXPECT_EQ(data.header[0].lastLine, 13);
  EXPECT_EQ(data.encoding, "base64");
  EXPECT_EQ(data.bodyFirstLine, 16);
  EXPECT_EQ(data.bodyLastLine, 16);
  EXPECT_EQ(v.DecodedBody(data), std::string("\0\1\2", 3));
  EXPECT_TRUE(data.attachment);
  EXPECT_EQ(v.Attachments(), (std::vector<int>{2}));
  EXPECT_EQ(v.TextParts(), (std::vector<int>{1}));
}

// A multipart header without a boundary has no parts and no made-up boundary (asking GMime
// for one makes it write the header anew, which takes gigabytes for some hostile parameters).
TEST(MailViewParts, AMultipartWithoutBoundaryHasNoParts) {
  MailView v = MailView::Parse(Mail({
      "Content-Type: multipart/mixed; charset=\"us-ascii\"",
      "",
      "--XX",
      "Content-Type: text/plain",
      "",
      "text",
      "--XX--",
  }));
  const MailPart& root = v.mail();
  EXPECT_EQ(root.boundary, "");
  EXPECT_TRUE(root.delimiterLines.empty());
  EXPECT_TRUE(root.children.empty());
}

struct DecodeCase {
  const char* what;
  const char* encoding;
  std::string body;
  std::string decoded;
};

TEST(MailViewParts, DecodedBodies) {
  const std::vector<DecodeCase> cases = {
      {"base64 over lines", "base64", "0J/RgNC4\r\n0LLQtdGC", "Привет"},
      {"quoted-printable: escapes, =3D, soft break", "quoted-printable", "a =3D b=\r\n c =D0=AF",
       "a = b c Я"},
      {"uuencode after a begin line", "x-uuencode", "begin 644 a.txt\r\n#86)C\r\n`\r\nend", "abc"},
      {"8bit stays as written", "8bit", "\xF0\xD2\xC9\r\nx", "\xF0\xD2\xC9\r\nx"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    MailView v = MailView::Parse("Content-Transfer-Encoding: " + std::string(c.encoding) +
                                 "\r\n\r\n" + c.body + "\r\n");
    EXPECT_EQ(v.DecodedBody(v.mail()), c.decoded);
  }
}

struct TextCase {
  const char* what;
  std::string mail;
  std::vector<std::string> texts;  // subtype of each text part shown
};

TEST(MailViewParts, TextPartsAReaderShows) {
  const std::vector<TextCase> cases = {
      {"alternative: plain wins though html comes first",
       Mail({"Content-Type: multipart/alternative; boundary=b", "", "--b",
             "Content-Type: text/html", "", "<p>x</p>", "--b", "Content-Type: text/plain", "", "x",
             "--b--"}),
       {"plain"}},
      {"html only (Outlook web)", Mail({"Content-Type: text/html", "", "<p>x</p>"}), {"html"}},
      {"alternative of html and related: the html inside related",
       Mail({"Content-Type: multipart/alternative; boundary=b", "", "--b",
             "Content-Type: multipart/related; boundary=c", "", "--c", "Content-Type: text/html",
             "", "<p>x</p>", "--c", "Content-Type: image/png",
             "Content-Disposition: inline; filename=a.png", "", "x", "--c--", "--b--"}),
       {"html"}},
      {"text attachment is not shown",
       Mail({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "body", "--b",
             "Content-Type: text/plain; name=a.txt", "", "file", "--b--"}),
       {"plain"}},
      {"single-part attachment mail",
       Mail({"Content-Type: application/zip; name=a.zip", "", "x"}),
       {}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    MailView v = MailView::Parse(c.mail);
    std::vector<std::string> got;
    for (int i : v.TextParts()) got.push_back(v.parts()[i].subtype);
    EXPECT_EQ(got, c.texts);
  }
}

TEST(MailViewText, Cp866FromUtf8) {
  EXPECT_EQ(Cp866FromUtf8("Ёж №5 — «да» … ok"),
            "\xF0\xA6 \xFC"
            "5 - \"\xA4\xA0\" ... ok");
  EXPECT_EQ(Cp866FromUtf8("\xE4\xB8\xAD\xFF", '_'), "__");
}

// Python's email package reads the part tree of every fixture mail; ours must agree on each
// part's type, file name and charset.
TEST(MailViewJudge, FixturePartTreesAgreeWithPythonEmail) {
  const std::string root = testkit::kFixtureMail;
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no fixture mails at " << root;
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  testkit::TempDir tmp;
  tmp.Write("judge.py", R"PY(
import email, email.policy, sys
def walk(part):
    yield part
    # Python reads the field blocks of a delivery status as parts; they are its text.
    if part.is_multipart() and part.get_content_type() != 'message/delivery-status':
        for sub in part.get_payload():
            yield from walk(sub)
for path in sys.argv[1:]:
    msg = email.message_from_binary_file(open(path, 'rb'), policy=email.policy.default)
    for part in walk(msg):
        name = part.get_filename() or ''
        cs = part.get_content_charset() or ''
        print('%s\t%s\t%s\t%s' % (path, part.get_content_type(), name, cs))
)PY");
  std::vector<std::string> files;
  for (const char* sub : {"/generated", "/real"}) {
    for (const auto& e : std::filesystem::directory_iterator(root + sub)) {
      if (e.path().extension() == ".txt") files.push_back(e.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  std::string command = "/usr/bin/python3 " + tmp.Host("judge.py");
  for (const std::string& f : files) command += " '" + f + "'";
  std::string expected;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) expected.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0);

  std::string got;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    MailView v = MailView::Parse(data.str());
    for (const MailPart& p : v.parts()) {
      got += f + "\t" + p.type + "/" + p.subtype + "\t" + p.fileName + "\t" + p.charset + "\n";
    }
  }
  EXPECT_EQ(got, expected);
}

// The one form the date conversion reads, whatever form the mail's Date has: the weekday
// worked out, one-digit days as they are, two-digit fields padded, the zone's sign and its
// hours and minutes; a value without a date is none.
TEST(CanonicalMailDate, EveryFormGivesTheOneForm) {
  struct Case {
    const char* value;
    const char* canonical;  // nullptr: no date
  } cases[] = {
      {"Tue, 22 Dec 2026 10:00:00 +0000", "Tue, 22 Dec 2026 10:00:00 +0000"},
      {" 2 Mar 2001 9:07:13 +0300 (MSK)", "Fri, 2 Mar 2001 09:07:13 +0300"},
      {"Friday, 2 March 2001 09:07:13 -0930", "Fri, 2 Mar 2001 09:07:13 -0930"},
      {"1 Jan 99 0:00:05 GMT", "Fri, 1 Jan 1999 00:00:05 +0000"},
      {"31 Dec 2099 23:59:59 +1400", "Thu, 31 Dec 2099 23:59:59 +1400"},
      {"no date here", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string canonical = "unchanged";
    const bool found = CanonicalMailDate(c.value, canonical);
    EXPECT_EQ(found, c.canonical != nullptr) << c.value;
    EXPECT_EQ(canonical, c.canonical != nullptr ? c.canonical : "unchanged") << c.value;
  }
}

}  // namespace
}  // namespace postrix
