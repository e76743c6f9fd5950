// The body of a received mail in work\message.tmp, with the real conversion tools, on small
// mails shaped like those the mail programs of today and of old write.
#include "incoming/prepare_body.h"

#include <gtest/gtest.h>

#include "incoming/mail_view.h"
#include "mail_program.h"

namespace postrix {
namespace {

using testkit::Crlf;

class PrepareBodyTest : public testkit::MailProgram {
 protected:
  BodyEnding Prepare(const std::string& mail, int headerCount = 0) {
    dir.Write("in/MAIL.TXT", mail);
    return PrepareBody(p, "in\\MAIL.TXT", "2:222/333", headerCount);
  }
};

struct BodyCase {
  const char* what;
  std::string mail;
  std::vector<std::string> body;  // UTF-8 lines of work\message.tmp
};

TEST_F(PrepareBodyTest, TextPartsDecodedByTheirOwnEncodingAndCharset) {
  const std::vector<BodyCase> cases = {
      {"plain koi8-r, ё and Ё arrive as themselves",
       Crlf({"From: a@b", "Content-Type: text/plain; charset=koi8-r", "", "\xA3\xC5\xD6 \xB3",
             "charset is a word here"}),
       {"ёеж Ё", "charset is a word here"}},
      {"folded headers: the body still starts after the empty line (Thunderbird)",
       Crlf({"Subject: =?koi8-r?B?8NLJ18XU?=", " =?koi8-r?B?IMfP0s/E?=",
             "Content-Type: text/plain;", " charset=\"windows-1251\"", "", "\xCF\xF0\xE8", "line"}),
       {"При", "line"}},
      {"base64 text part without the MIME notice, MIME-Version first (Python)",
       Crlf({"MIME-Version: 1.0", "Content-Type: multipart/mixed; boundary=\"==b==\"", "",
             "--==b==", "Content-Type: text/plain; charset=\"koi8-r\"",
             "Content-Transfer-Encoding: base64", "", "8NLJ18XUIQ==", "--==b==--"}),
       {"Привет!"}},
      {"quoted-printable windows-1251, content- words stay in the text",
       Crlf({"Content-Type: text/plain; charset=windows-1251",
             "Content-Transfer-Encoding: quoted-printable", "", "=CF=F0=E8=E2=E5=F2 =3D x=", "y",
             "see content-type below"}),
       {"Привет = xy", "see content-type below"}},
      {"alternative: text/plain wins over the html before it (Outlook)",
       Crlf({"Content-Type: multipart/alternative; boundary=b", "", "--b",
             "Content-Type: text/html; charset=koi8-r", "", "<p>html</p>", "--b",
             "Content-Type: text/plain; charset=koi8-r", "", "plain", "--b--"}),
       {"plain"}},
      {"a long quoted line of an html reply wraps with its quote marks",
       Crlf({"Content-Type: text/html; charset=us-ascii", "",
             "<p>Yes.</p><blockquote>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll "
             "mmmm nnnn oooo pppp</blockquote>"}),
       {"Yes.", "", "> aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo",
        "> pppp"}},
      {"html only gives its text, tags out, entities decoded",
       Crlf({"Content-Type: text/html; charset=windows-1251", "",
             "<html><body><p>\xCF\xF0\xE8\xE2\xE5\xF2 &amp; hi</p></body></html>"}),
       {"Привет & hi"}},
      {"no charset anywhere: raw koi8-r text is read as koi8-r (mpack)",
       Crlf({"Content-Type: multipart/mixed; boundary=\"-\"", "", "---", "",
             "\xF0\xD2\xC9\xD7\xC5\xD4 \xD7\xD3\xC5\xCD", "-----"}),
       {"Привет всем"}},
      {"empty mail body", Crlf({"From: a@b", ""}), {""}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.mail);
    EXPECT_EQ(Body(), c.body);
  }
}

// Text of today's mail programs: the writer's lines arrive as written (a list, a poem, a
// signature are never run together), every escape decodes once, long lines are wrapped
// under 80 columns at blanks, and characters code page 866 lacks become plain ones.
TEST_F(PrepareBodyTest, TodaysTextKeepsItsLinesAndCharacters) {
  const std::vector<BodyCase> cases = {
      {"utf-8 8bit: a list, a poem and a signature keep their lines (mutt, phones)",
       Crlf({"Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", "",
             "1. \xD0\x9F\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82", "2. Item", "",
             "\xD0\xAF \xD0\xBF\xD0\xBE\xD0\xBC\xD0\xBD\xD1\x8E,", "\xD0\xA2\xD1\x8B.", "", "-- ",
             "Masha"}),
       {"1. Пункт", "2. Item", "", "Я помню,", "Ты.", "", "-- ", "Masha"}},
      {"utf-8 quoted-printable (Gmail): =3D is \"=\" once, soft breaks join, the long line wraps",
       Crlf({"Content-Type: text/plain; charset=\"UTF-8\"",
             "Content-Transfer-Encoding: quoted-printable", "", "x=3D41 and a=3Db =3D", "E=3Dmc2",
             "=D0=BE=D0=B4=D0=B8=D0=BD =D0=B4=D0=B2=D0=B0 =D1=82=D1=80=D0=B8 =D1=87=D0=B5=",
             "=D1=82=D1=8B=D1=80=D0=B5 =D0=BE=D0=B4=D0=B8=D0=BD =D0=B4=D0=B2=D0=B0 =D1=82=",
             "=D1=80=D0=B8 =D1=87=D0=B5=D1=82=D1=8B=D1=80=D0=B5 =D0=BE=D0=B4=D0=B8=D0=BD =",
             "=D0=B4=D0=B2=D0=B0 =D1=82=D1=80=D0=B8 =D1=87=D0=B5=D1=82=D1=8B=D1=80=D0=B5 =",
             "=D0=BE=D0=B4=D0=B8=D0=BD =D0=B4=D0=B2=D0=B0 =D1=82=D1=80=D0=B8 =D1=87=D0=B5=",
             "=D1=82=D1=8B=D1=80=D0=B5 =D0=BE=D0=B4=D0=B8=D0=BD =D0=B4=D0=B2=D0=B0 =D1=82=",
             "=D1=80=D0=B8 =D1=87=D0=B5=D1=82=D1=8B=D1=80=D0=B5"}),
       {"x=41 and a=b =", "E=mc2",
        "один два три четыре один два три четыре один два три четыре один два три четыре",
        "один два три четыре"}},
      {"typographic and Ukrainian characters in base64 utf-8 (Outlook)",
       Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
             "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
             // «Їжак» — “це” ’…’ №5 20° 3.14, v1.2, example.com/a,b
             "wqvQh9C20LDQusK7IOKAlCDigJzRhtC14oCdIOKAmeKApuKAmSDihJY1IDIwwrAgMy4xNCwgdjEu",
             "MiwgZXhhbXBsZS5jb20vYSxi", "--b--"}),
       {"\"Їжак\" - \"це\" '...' №5 20° 3.14, v1.2, example.com/a,b"}},
      {"format=flowed (Thunderbird): a paragraph is one text, the signature stays",
       Crlf({"Content-Type: text/plain; charset=UTF-8; format=flowed", "", "This paragraph was ",
             "sent in two lines.", "> quoted and ", "> flowed", "", "-- ", "Tom"}),
       {"This paragraph was sent in two lines.", "> quoted and flowed", "", "-- ", "Tom"}},
      {"no charset and 8-bit utf-8 text: read as utf-8 (scripts, old phones)",
       Crlf({"Subject: no charset given", "",
             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 =41"}),
       {"Привет =41"}},
      {"utf-16 text in base64 (Windows programs): read whole, then split into lines",
       Crlf({"Content-Type: text/plain; charset=utf-16", "Content-Transfer-Encoding: base64", "",
             "//4fBEAEOAQyBDUEQgQNAAoAMgAgAEEEQgRABD4EOgQwBA=="}),
       {"Привет", "2 строка"}},
      {"8-bit koi8-r text declared us-ascii: the bytes tell",
       Crlf({"Content-Type: text/plain; charset=us-ascii", "",
             "\xF0\xD2\xC9\xD7\xC5\xD4 \xD7\xD3\xC5\xCD"}),
       {"Привет всем"}},
      {"windows-1252 from an English Outlook: curly quotes and dashes plain",
       Crlf({"Content-Type: text/plain; charset=\"windows-1252\"", "",
             "\x93Quoted\x94 \x96 it\x92s fine\x85 \x81"}),
       {"\"Quoted\" - it's fine... ?"}},
      {"koi8-u: the Ukrainian letters are not koi8-r's box drawing",
       Crlf({"Content-Type: text/plain; charset=koi8-u", "",
             "\xF0\xD2\xC9\xD7\xA6\xD4, \xA7\xD6\xC1\xCB \xA4"}),
       {"Привiт, їжак є"}},
      {"a long quoted line wraps with its quote marks",
       Crlf({"Content-Type: text/plain; charset=us-ascii", "",
             ">> aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo pppp"}),
       {">> aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo",
        ">> pppp"}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.mail);
    EXPECT_EQ(Body(), c.body);
    for (const std::string& line : Body()) EXPECT_LE(Cp866FromUtf8(line).size(), 79u) << line;
  }
}

TEST_F(PrepareBodyTest, AttachmentsAfterBoundaryStatementAreAllSavedAndListed) {
  // MIME-Version ahead of Content-Type once made "ion: 1.0" the boundary: only the first
  // attachment was saved.
  Prepare(Crlf({"MIME-Version: 1.0",
                "Content-Type: multipart/mixed; boundary=\"XYZ\"",
                "",
                "This message is in MIME format.",
                "",
                "--XYZ",
                "Content-Type: text/plain; charset=us-ascii",
                "",
                "See the files.",
                "",
                "--XYZ",
                "Content-Type: application/zip; name=\"one.zip\"",
                "Content-Transfer-Encoding: base64",
                "",
                "b25l",
                "--XYZ",
                "Content-Type: application/zip; name=\"two.zip\"",
                "Content-Transfer-Encoding: base64",
                "",
                "dHdv",
                "--XYZ--"}));
  EXPECT_EQ(Body(),
            (std::vector<std::string>{"See the files.", "", "ONE.ZIP      as one.zip",
                                      "TWO.ZIP      as two.zip", "", "Total 2 file(s)", ""}));
  EXPECT_EQ(dir.Read("files/ONE.ZIP"), "one");
  EXPECT_EQ(dir.Read("files/TWO.ZIP"), "two");
}

TEST_F(PrepareBodyTest, EnclosedMessageIsShownBelowTheText) {
  const std::vector<BodyCase> cases = {
      {"a forwarded message",
       Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "",
             "Look:", "--b", "Content-Type: message/rfc822", "Content-Disposition: attachment", "",
             "From: Old <old@example.org>", "Subject: =?koi8-r?B?8NLJ18XU?=",
             "Content-Type: text/plain; charset=koi8-r", "", "\xD4\xC5\xCB\xD3\xD4", "--b--"}),
       {"Look:", "", "-------- Forwarded message --------", "From: Old <old@example.org>",
        "Subject: Привет", "", "текст"}},
      {"the message a server's report returns (exim, Postfix)",
       Crlf({"Content-Type: multipart/report; report-type=delivery-status; boundary=r", "", "--r",
             "Content-Type: text/plain", "", "Delivery failed.", "--r",
             "Content-Type: message/delivery-status", "", "Action: failed", "--r",
             "Content-Type: message/rfc822", "", "Subject: hi", "", "my text", "--r--"}),
       {"Delivery failed.", "", "-------- Returned message --------", "Subject: hi", "",
        "my text"}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.mail);
    EXPECT_EQ(Body(), c.body);
  }
}

TEST_F(PrepareBodyTest, DeliveryFailureIsCopiedAsItStands) {
  struct Case {
    const char* what;
    std::string mail;
    std::vector<std::string> body;
  };
  const std::vector<Case> cases = {
      {"plain sendmail notice with a base64 line in the returned message",
       Crlf({"From: MAILER-DAEMON", "Subject: Returned mail", "", "Hello.", "",
             "   ----- The following addresses had permanent fatal errors -----",
             "<nobody@example.org>", "", "   ----- Original message follows -----", "Subject: hi",
             "content-transfer-encoding: base64", "", "aGk="}),
       {"Hello.", "", "   ----- The following addresses had permanent fatal errors -----",
        "<nobody@example.org>", "", "   ----- Original message follows -----", "Subject: hi", "",
        "aGk="}},
      {"MIME notice whose returned message has an attachment",
       Crlf({"Content-Type: multipart/mixed; boundary=\"B\"", "", "--B", "Content-Type: text/plain",
             "", "Your message did not reach the following recipient(s):", "x@y", "--B",
             "Content-Type: application/zip; name=\"a.zip\"", "Content-Transfer-Encoding: base64",
             "", "YQ==", "--B--"}),
       {"--B", "", "Your message did not reach the following recipient(s):", "x@y", "--B", "",
        "--B--", "", "A.ZIP        as a.zip", "", "Total 1 file(s)", ""}},
      {"an attachment the marker pass does not see as base64 is still saved, not dropped",
       Crlf({"Content-Type: multipart/mixed; boundary=\"B\"", "", "--B", "Content-Type: text/plain",
             "", "Your message did not reach the following recipient(s):", "--B",
             "Content-Type: application/zip; name=\"a.zip\"", "Content-Transfer-Encoding:base64",
             "", "YQ==", "--B--"}),
       {"--B", "", "Your message did not reach the following recipient(s):", "--B", "", "--B--", "",
        "A.ZIP        as a.zip", "", "Total 1 file(s)", ""}},
      {"returned message in base64 utf-8 is shown decoded; a folded content- line goes whole",
       Crlf({"Content-Type: multipart/report; boundary=\"R\"", "", "--R",
             "Content-Type: text/plain;", "\tcharset=\"us-ascii\"", "",
             "   ----- The following addresses had permanent fatal errors -----", "--R",
             "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64", "",
             "0J/RgNC40LLQtdGCIQ==", "--R--"}),
       {"--R", "", "   ----- The following addresses had permanent fatal errors -----", "--R", "",
        "Привет!", "--R--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.Host("files"));
    dir.MakeDir("files");
    Prepare(c.mail);
    EXPECT_EQ(Body(), c.body);
  }
}

TEST_F(PrepareBodyTest, TearlineAndOriginLine) {
  struct Case {
    const char* what;
    std::string mail;
    std::string tearline, origin;
  };
  const std::vector<Case> cases = {
      {"mailer and organization", Crlf({"X-Mailer: Agent 1.0", "Organization: Home", "", "x"}),
       "--- Agent 1.0", " * Origin: Home (2:222/333)"},
      {"X-Mailreader counts, encoded organization is decoded",
       Crlf({"x-mailreader: Pine 4", "Organization: =?koi8-r?B?5M/N?=", "", "x"}), "--- Pine 4",
       " * Origin: \x84\xAE\xAC (2:222/333)"},
      {"a long organization is cut so the origin line, address whole, fits 79 columns",
       Crlf(
           {"X-Mailer: " + std::string(90, 'm'), "Organization: " + std::string(90, 'o'), "", "x"}),
       "--- " + std::string(75, 'm'), " * Origin: " + std::string(56, 'o') + " (2:222/333)"},
      {"neither: the defaults", Crlf({"From: a@b", "", "x"}), "--- PosTRIX [Velmora] v.2.72 ",
       " * Origin: Somewhere in the deep InterSpace... (2:222/333)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BodyEnding e = Prepare(c.mail);
    EXPECT_EQ(e.tearline, c.tearline);
    EXPECT_EQ(e.origin, c.origin);
  }
}

}  // namespace
}  // namespace postrix
