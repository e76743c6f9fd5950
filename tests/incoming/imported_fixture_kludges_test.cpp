// The kludges of imported mail, on every fixture mail imported by a whole incoming scan: each
// message says its character set once (CHRS), and replies to it thread in the sender's mail
// client: a reply is written to each as GoldED writes one (its REPLY kludge a
// copy of the imported message's MSGID) and exported; Python's email package then reads the
// fixture and the exported reply, and the reply's In-Reply-To and References must be the
// fixture's own Message-ID, with no defect in the reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "incoming/incoming_scan.h"
#include "netmail/export_message.h"
#include "netmail/msg_header.h"
#include "testkit/fixture_mail.h"
#include "testkit/hex.h"
#include "testkit/own_tools.h"
#include "testkit/scan_settings.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = testkit::kFixtureMail;

// One mail a line: the fixture's host path and the reply's, hex. Prints one verdict a line:
// "none" for a fixture without a Message-ID, "ok", or "FAIL what".
const char* kJudge = R"PY(
import email, email.policy, re, sys

strict = email.policy.default.clone(raise_on_defect=True)
for row in open(sys.argv[1], encoding='ascii'):
    source, reply = (bytes.fromhex(f).decode() for f in row.split())
    original = email.message_from_bytes(open(source, 'rb').read(), policy=email.policy.compat32)
    found = re.search(r'<[^<>\s]+@[^<>\s]+>', str(original.get('Message-ID', '')))
    if not found:
        print('none')
        continue
    want = found.group(0)
    try:
        msg = email.message_from_bytes(open(reply, 'rb').read(), policy=strict)
        got = (str(msg['In-Reply-To']).strip(), str(msg['References']).strip())
    except Exception as e:
        print('FAIL %s: %r' % (type(e).__name__, e))
        continue
    print('ok' if got == (want, want) else 'FAIL %r, expected %r' % (got, want))
)PY";

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(ImportedFixtureKludges, OneCharsetKludgeAndRepliesNameTheMessageId) {
  if (!fs::is_directory(kFixtures)) {
    GTEST_SKIP() << "the fixture mails are missing (" << kFixtures << ")";
  }
  const std::string python =
      fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : std::string("python3");
  if (std::system((python + " -c 'import email.policy' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "python3 with the email package is needed as the judge";
  }
  testkit::ToolProgram t;
  const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                              POSTRIX_BIN_DIR + " " + t.dir.path() + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  for (const char* d : {"nmail/in", "nmail/out", "netmail", "archive", "files", "replies"}) {
    t.dir.MakeDir(d);
  }
  Settings& s = t.p.settings;
  testkit::UseScanSettings(s, "Ivan Petrov");
  s.FILES = "files\\";
  s.MailOutbox = "out\\";
  s.EmailAddress = "ivan@example.org";

  std::vector<fs::path> sources;
  for (const char* folder : {"generated", "real"}) {
    for (const auto& e : fs::directory_iterator(kFixtures + "/" + folder)) {
      if (e.path().extension() == ".txt") sources.push_back(e.path());
    }
  }
  std::sort(sources.begin(), sources.end());
  ASSERT_FALSE(sources.empty());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    char inbox[48];
    std::snprintf(inbox, sizeof inbox, "nmail/in/%08zu.txt", i + 1);
    t.dir.Write(inbox, ReadHost(sources[i]));
  }
  TossIncoming(t.p);

  std::string manifest;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].string());
    const std::string imported = "netmail\\" + std::to_string(i + 1) + ".msg";
    ASSERT_TRUE(t.fs.IsFile(imported)) << t.console.teletype();
    std::string msgid;
    int chrs = 0;
    for (const std::string& line : MsgBodyLines(t.p, imported)) {
      if (line.starts_with("\x01MSGID: ")) msgid = line.substr(8);
      if (line.starts_with("\x01"
                           "CHRS")) {
        EXPECT_EQ(line,
                  "\x01"
                  "CHRS: CP866 2");
        ++chrs;
      }
    }
    EXPECT_EQ(chrs, 1);
    ASSERT_FALSE(msgid.empty());
    // GoldED's reply: its own MSGID, the REPLY copied from the message it answers.
    MsgHeader h;
    h.fromUserName = "Ivan Petrov" + std::string(36, '\0');
    h.toUserName = "ivan@example.ru" + std::string(36, '\0');
    h.subject = "Re: the mail" + std::string(72, '\0');
    h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
    h.attribute = kAttrLocal;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08zx", 0x5000 + i);
    const std::string body = "\x01MSGID: 2:5020/12.7 " + std::string(serial) +
                             "\r\x01REPLY: " + msgid +
                             "\r\x01PID: GED+LNX 1.1.5\rThanks.\r--- GoldED+/LNX\r";
    const std::string reply = "replies/" + std::to_string(i + 1) + ".msg";
    t.dir.Write(reply, EncodeMsgHeader(h) + body + '\0');
    char mail[48];
    std::snprintf(mail, sizeof mail, "nmail\\out\\%08zu.txt", i + 1);
    ExportMessage(t.p, "replies\\" + std::to_string(i + 1) + ".msg", mail);
    std::string host = mail;
    std::replace(host.begin(), host.end(), '\\', '/');
    manifest += testkit::Hex(sources[i].string()) + " " + testkit::Hex(t.dir.Host(host)) + "\n";
  }

  std::ofstream(t.dir.Host("judge.py")) << kJudge;
  std::ofstream(t.dir.Host("manifest.txt")) << manifest;
  const std::string cmd = python + " " + t.dir.Host("judge.py") + " " + t.dir.Host("manifest.txt") +
                          " >" + t.dir.Host("verdicts.txt") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadHost(t.dir.Host("verdicts.txt"));
  std::istringstream verdicts(ReadHost(t.dir.Host("verdicts.txt")));
  std::size_t n = 0, threaded = 0;
  for (std::string v; std::getline(verdicts, v); ++n) {
    ASSERT_LT(n, sources.size()) << v;
    if (v != "none") {
      EXPECT_EQ(v, "ok") << sources[n];
    }
    threaded += v == "ok";
  }
  EXPECT_EQ(n, sources.size());
  EXPECT_GT(threaded, sources.size() / 2) << "most fixture mails carry a Message-ID";
}

}  // namespace
}  // namespace postrix
