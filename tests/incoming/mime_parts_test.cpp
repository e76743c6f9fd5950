// Saving the attachments of received mail: names from outside kept inside FILES, free names,
// the decoders, and uuencoded blocks in the text.
#include "incoming/mime_parts.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "mail_program.h"
#include "platform/error.h"
#include "testkit/fault_plan.h"

namespace postrix {
namespace {

using testkit::Crlf;

struct NameCase {
  const char* sent;  // UTF-8, as the mail names the file
  const char* file;
};

TEST(AttachmentFileName, NamesFromOutsideBecomePlainNamesInsideFiles) {
  const std::vector<NameCase> cases = {
      {"report.txt", "REPORT.TXT"},
      {"отчёт.за.май.doc", "OTC_T_ZA.DOC"},  // the dots and the ё become "_"
      // a path is named by its last part, as mail programs save it
      {"../../etc/passwd", "PASSWD"},
      {"..\\..\\autoexec.bat", "AUTOEXEC.BAT"},
      {"C:\\DOS\\COMMAND.COM", "COMMAND.COM"},
      {"/etc/passwd", "PASSWD"},
      {"C:evil.exe", "EVIL.EXE"},
      {"docs/", "DOCS_"},
      {"..", "NONAME.DAT"},
      {".", "NONAME.DAT"},
      {"", "NONAME.DAT"},
      {"con?x*.t<t>", "CON_X_.T_T"},
      // device names, which the file layer would take for a device ("nul" is the null
      // device: the saved file went nowhere and its rename failed), in any case and form
      {"nul", "_NUL"},
      {"NuL ", "_NUL"},
      {"nul.", "_NUL"},
      {"Con.txt", "_CON.TXT"},
      {"lpt1.doc", "_LPT1.DOC"},
      {"COM9", "_COM9"},
      {"com10", "COM10"},
      {"nullify.txt", "NULLIFY.TXT"},
      // DOS drops a name's last dots: "notes." is NOTES
      {"notes.", "NOTES"},
      {"notes..", "NOTES"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string name = AttachmentFileName(c.sent);
    EXPECT_EQ(name, c.file);
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos);
    EXPECT_NE(name, "..");
  }
}

class MimeParts : public testkit::MailProgram {};

TEST_F(MimeParts, FreeNamesStepTheLastCharacterThenNumber) {
  struct Case {
    std::vector<const char*> existing;
    const char* name;
    const char* free;
  };
  const std::vector<Case> cases = {
      {{}, "DATA.ZIP", "DATA.ZIP"},
      {{"DATA.ZIP"}, "DATA.ZIP", "DATA.ZIQ"},
      {{"data.zip", "DATA.ZIQ"}, "DATA.ZIP", "DATA.ZIR"},  // any case is taken
      // "[" "\" "]" are skipped, and "^" too, which the name rule makes "_"
      {{"A.TXZ"}, "A.TXZ", "A.TX_"},
      {{"A.TXZ", "A.TX_"}, "A.TXZ", "A~1.TXZ"},  // the small letters are the capitals
      // "." would step to "/" (a folder of that name); the digits follow
      {{"NOTES."}, "NOTES.", "NOTES0"},
      {{"NUK"}, "NUK", "NUM"},                   // a step onto a device name is passed over
      {{"A.TX8", "A.TX9"}, "A.TX8", "A~1.TX8"},  // gives up after "9"
      {{"LONGNAME.TXZ"}, "LONGNAME.TXz", "LONGNA~1.TXz"},  // "z" is taken as "Z"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.Host("files"));
    dir.MakeDir("files");
    for (const char* e : c.existing) dir.Write(std::string("files/") + e, "old");
    EXPECT_EQ(FreeAttachmentName(p, c.name), c.free);
  }
}

TEST_F(MimeParts, EveryPartIsSavedWithItsBytesAndNothingIsReplaced) {
  dir.Write("files/DATA.ZIP", "keep me");
  std::string mail = Crlf({
      "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"==x==\"",
      "",
      "--==x==",
      "Content-Type: text/plain; charset=koi8-r",
      "",
      "text",
      "--==x==",
      "Content-Type: application/zip; name=\"data.zip\"",
      "Content-Transfer-Encoding: base64",
      "",
      "AAECAwQ=",
      "--==x==",
      "Content-Type: application/zip",
      "Content-Disposition: attachment; filename=\"../../data.zip\"",
      "Content-Transfer-Encoding: base64",
      "",
      "/w==",
      "--==x==",
      "Content-Type: text/plain; charset=utf-8",
      "Content-Disposition: attachment; filename*=utf-8''%D1%81%D0%BC%D0%B5%D1%82%D0%B0.txt",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "caf=C3=A9=",
      " au lait",
      "--==x==",
      "Content-Type: application/octet-stream; name=\"a.bin\"",
      "Content-Transfer-Encoding: x-uue",
      "",
      "begin 644 a.bin",
      "#86)C",
      "`",
      "end",
      "--==x==--",
  });
  std::vector<std::string> saved;
  ExtractMimeParts(p, MailView::Parse(mail), saved);
  EXPECT_EQ(saved, (std::vector<std::string>{
                       "DATA.ZIQ     as data.zip", "DATA.ZIR     as ../../data.zip",
                       "SMETA.TXT    as \xE1\xAC\xA5\xE2\xA0.txt", "A.BIN        as a.bin"}));
  EXPECT_EQ(dir.Read("files/DATA.ZIP"), "keep me");
  EXPECT_EQ(dir.Read("files/DATA.ZIQ"), std::string("\0\1\2\3\4", 5));
  EXPECT_EQ(dir.Read("files/DATA.ZIR"), "\xFF");
  EXPECT_EQ(dir.Read("files/SMETA.TXT"), "caf\xC3\xA9 au lait");
  EXPECT_EQ(dir.Read("files/a.bin"), "abc");
  EXPECT_FALSE(std::filesystem::exists(dir.Host("data.zip")));
  EXPECT_FALSE(std::filesystem::exists(dir.Host("files/uue.tmp")));
  EXPECT_EQ(fs.CurrentDir(), dir.path());
}

// Data sent without a name is still saved (an inline image from a phone, a scanner's PDF, a
// text sent as an attachment); the shown text, status parts and signatures are not data.
TEST_F(MimeParts, PartsWithoutANameAreSavedWhenTheyHoldData) {
  std::string mail = Crlf({
      "Content-Type: multipart/mixed; boundary=\"b\"",
      "",
      "--b",
      "Content-Type: text/plain; charset=us-ascii",
      "",
      "shown text",
      "--b",
      "Content-Type: image/png",
      "Content-ID: <img1>",
      "Content-Transfer-Encoding: base64",
      "",
      "iVBORw==",
      "--b",
      "Content-Type: application/pdf",
      "Content-Transfer-Encoding: base64",
      "",
      "JVBERg==",
      "--b",
      "Content-Type: text/plain",
      "Content-Disposition: attachment",
      "",
      "notes",
      "--b",
      "Content-Type: message/delivery-status",
      "",
      "Action: failed",
      "--b",
      "Content-Type: application/pgp-signature",
      "",
      "-----BEGIN PGP SIGNATURE-----",
      "--b--",
  });
  dir.Write("files/NONAME.PDF", "older");
  std::vector<std::string> saved;
  ExtractMimeParts(p, MailView::Parse(mail), saved);
  EXPECT_EQ(saved, (std::vector<std::string>{"NONAME.PNG", "NONAME.PDG", "NONAME.TXT"}));
  EXPECT_EQ(dir.Read("files/NONAME.PNG"), "\x89PNG");
  EXPECT_EQ(dir.Read("files/NONAME.PDF"), "older");
  EXPECT_EQ(dir.Read("files/NONAME.PDG"), "%PDF");
  EXPECT_EQ(dir.Read("files/NONAME.TXT"), "notes");
}

// A disk failure at any step (or a kill) leaves no partial file under an attachment's name:
// every file in FILES is whole.
TEST_F(MimeParts, AFailureHalfWayLeavesNoPartialAttachment) {
  const std::string mail =
      Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
            "Content-Type: application/zip; name=\"a.zip\"", "Content-Transfer-Encoding: base64",
            "", "AAECAwQFBgcICQ==", "--b", "Content-Type: text/plain; name=\"b.txt\"", "",
            "0123456789", "--b--"});
  const MailView view = MailView::Parse(mail);
  const std::set<std::string> whole = {std::string("\0\1\2\3\4\5\6\7\x08\x09", 10), "0123456789"};
  bool failed = true;
  for (int n = 1; failed && n < 100; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove_all(dir.Host("files"));
    dir.MakeDir("files");
    testkit::FailNth plan(n, ENOSPC);
    fs.SetFaultPlan(&plan);
    std::vector<std::string> saved;
    try {
      ExtractMimeParts(p, view, saved);
    } catch (const Failure&) {
    }
    fs.SetFaultPlan(nullptr);
    failed = !plan.failed().empty();
    for (const std::string& name : Saved()) {
      EXPECT_EQ(whole.count(dir.Read("files/" + name)), 1u) << name << " after " << plan.failed();
    }
    if (!failed) {
      EXPECT_EQ(Saved(), (std::vector<std::string>{"A.ZIP", "B.TXT"}));
    }
  }
}

// A part that cannot be saved under its name (here the file refused in FILES as the null
// device refused it) is saved as NONAME with the reason in its entry; the next part is saved
// as usual, and nothing escapes to end the scan.
TEST_F(MimeParts, APartThatCannotBeSavedLosesOnlyItsName) {
  struct RefuseFirstFile : FaultPlan {
    int Before(std::string_view operation, std::string_view host_path) override {
      return operation == "write" && host_path.ends_with("/A.ZIP") && files++ == 0 ? EISDIR : 0;
    }
    int files = 0;
  } plan;
  const MailView view = MailView::Parse(
      Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
            "Content-Type: application/zip; name=\"a.zip\"", "Content-Transfer-Encoding: base64",
            "", "AAECAwQFBgcICQ==", "--b", "Content-Type: text/plain; name=\"b.txt\"", "",
            "0123456789", "--b--"}));
  fs.SetFaultPlan(&plan);
  std::vector<std::string> saved;
  ExtractMimeParts(p, view, saved);
  fs.SetFaultPlan(nullptr);
  EXPECT_EQ(saved, (std::vector<std::string>{
                       "NONAME.ZIP   as a.zip (not saved under its own name: Path/File access "
                       "error (75))",
                       "B.TXT        as b.txt"}));
  EXPECT_EQ(dir.Read("files/NONAME.ZIP"), std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
  EXPECT_EQ(dir.Read("files/B.TXT"), "0123456789");
}

TEST_F(MimeParts, UuencodedBlocksInTheTextAreSaved) {
  std::string mail = Crlf({"From: a@b", "", "Here it is:", "", "begin 644 notes.txt", "#86)C", "`",
                           "end", "", "begin the meeting at ten", "bye"});
  std::vector<std::string> saved;
  ExtractMimeParts(p, MailView::Parse(mail), saved);
  EXPECT_EQ(saved, (std::vector<std::string>{"NOTES.TXT    as notes.txt"}));
  EXPECT_EQ(dir.Read("files/notes.txt"), "abc");
}

TEST(FindUuBlocks, BeginModeNameUpToEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::size_t blocks;
  };
  const std::vector<Case> cases = {
      {"a block", {"begin 644 a.txt", "#86)C", "`", "end"}, 1},
      {"a four-digit mode", {"begin 0644 a.txt", "`", "end"}, 1},
      {"words after begin are text", {"begin 2 weeks", "`", "end"}, 0},
      {"no end line", {"begin 644 a.txt", "#86)C"}, 0},
      {"two blocks", {"begin 644 a", "`", "end", "x", "begin 600 b", "`", "end "}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindUuBlocks(c.lines).size(), c.blocks);
  }
}

}  // namespace
}  // namespace postrix
