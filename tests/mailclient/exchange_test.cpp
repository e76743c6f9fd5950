// Whole mail exchanges: the real postrix binary, run with AUTO in a program folder made by
// make-demo whose e-mail client nmsetup has pointed at the loopback SMTP and POP3 servers.
// Netmail goes out as e-mail through SMTP, comes back through POP3 and is imported as netmail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "client_harness.h"
#include "netmail/msg_header.h"
#include "netmail/utf8_text.h"
#include "platform/cp866.h"

namespace postrix::mailclient_test {
namespace {

const std::string kBin = POSTRIX_BIN_DIR;
const std::string kSource = POSTRIX_SOURCE_DIR;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A netmail as GoldED leaves it for sending: from the point's user, Local set.
struct Netmail {
  std::string to, subject;        // UTF-8
  std::vector<std::string> text;  // UTF-8 lines before the tearline

  std::string Bytes(std::uint16_t attribute = kAttrPrivate | kAttrLocal) const {
    MsgHeader h;
    h.fromUserName = std::string("Ivan Petrov") + std::string(25, '\0');
    h.toUserName = Utf8ToCp866(to) + std::string(36, '\0');
    h.subject = Utf8ToCp866(subject) + std::string(72, '\0');
    h.dateTime = std::string("25 Dec 26  12:00:00") + '\0';
    h.destZone = h.origZone = 2;
    h.destNet = h.origNet = 5020;
    h.destNode = h.origNode = 4441;
    h.origPoint = 12;
    h.attribute = attribute;
    std::string body;
    for (const std::string& line : text) body += Utf8ToCp866(line) + "\r";
    return EncodeMsgHeader(h) + body + "--- GoldED\r * Origin: Point station (2:5020/4441.12)\r";
  }
};

// A message file read back: its header texts in UTF-8 and its body lines.
struct Stored {
  std::string name, from, to, subject;
  std::uint16_t attribute = 0;
  std::string body;  // code page 866 as stored, lines ending in CR (LFs dropped)
};

std::string Body(const std::string& bytes) {
  std::string body;
  for (std::size_t i = kMsgHeaderSize; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') body += bytes[i];
  }
  return body;
}

// Whether the body holds `lines` (UTF-8), one after the other.
bool HasLines(const Stored& m, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += Utf8ToCp866(line) + "\r";
  return Contains(m.body, text);
}

// The words of a text, one blank between them: a wide line the import has wrapped reads as it
// was written.
std::string Words(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\r';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

Stored ReadStored(const std::string& path) {
  std::string bytes = testkit::ReadFileBytes(path);
  MsgHeader h = DecodeMsgHeader(bytes);
  return {std::filesystem::path(path).filename().string(),
          Cp866ToUtf8(MsgFieldText(h.fromUserName)),
          Cp866ToUtf8(MsgFieldText(h.toUserName)),
          Cp866ToUtf8(MsgFieldText(h.subject)),
          h.attribute,
          Body(bytes)};
}

// What a run leaves in the client's outbox, caught while postrix runs, and whether the
// servers' password shows on a command line meanwhile. Once the first session has failed,
// `restart` (when set) brings the servers back up.
struct RunWatch {
  std::string outbox;
  std::map<std::string, std::string> seen;  // file name: its last non-empty bytes
  SecretWatch secret;
  MailServers* restart = nullptr;
  std::string client;  // the client's folder, for error.tmp and email.log
  bool restarted = false;
};

void WatchRun(void* arg) {
  auto* w = static_cast<RunWatch*>(arg);
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(w->outbox, ec)) {
    std::string bytes = testkit::ReadFileBytes(e.path().string());
    if (!bytes.empty()) w->seen[e.path().filename().string()] = bytes;
  }
  LookForSecretInProcesses(&w->secret);
  if (w->restart && !w->restarted && std::filesystem::exists(w->client + "/error.tmp") &&
      Contains(testkit::ReadFileBytes(w->client + "/email.log"), "Session ended with errors")) {
    w->restarted = w->restart->Restart();
  }
}

class Exchange : public testing::Test {
 protected:
  void SetUp() override {
    if (!servers_.ok())
      GTEST_SKIP() << "the loopback mail servers did not start: " << servers_.log();
    RunResult made =
        RunProgram({"bash", kSource + "/scripts/make-demo", folder_.path(), kBin}, "", {}, 120);
    ASSERT_EQ(made.status, 0) << made.out;
    Setup({});
    // The user's own mailbox under the user's own name, and an address the server refuses.
    folder_.Write("work/ADDRESS.LST",
                  "; test address book\r\n"
                  "Ivan Petrov <postrix@localhost>\r\n"
                  "Refusing Robot <reject.robot@localhost>\r\n");
    watch_.outbox = folder_.Host("nmail/out");
    watch_.client = folder_.Host("nmail");
    watch_.secret.secret = servers_.Password();
  }

  // Points the client at the servers, `extra` options after the working ones.
  void Setup(const std::vector<std::string>& extra) {
    std::vector<std::string> setup = {kBin + "/nmsetup"};
    for (const std::string& o : ServerOptions(servers_)) setup.push_back(o);
    setup.insert(setup.end(), extra.begin(), extra.end());
    RunResult set = RunProgram(setup, folder_.Host("nmail"));
    ASSERT_EQ(set.status, 0) << set.out;
  }
  void Write(const std::string& name, const Netmail& m) {
    folder_.Write("netmail/" + name, m.Bytes());
  }
  RunResult Auto() {
    // HOME is the folder, so no ~/.netrc or ~/.msmtprc of the machine takes part.
    return RunProgram({kBin + "/postrix", "AUTO"}, folder_.path(), {{"HOME", folder_.path()}}, 110,
                      WatchRun, &watch_);
  }
  std::vector<Stored> Messages(const std::string& folder) const {
    std::vector<Stored> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_.Host(folder), ec)) {
      out.push_back(ReadStored(e.path().string()));
    }
    std::sort(out.begin(), out.end(),
              [](const Stored& a, const Stored& b) { return a.subject < b.subject; });
    return out;
  }
  std::vector<std::string> Files(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder_.Host(folder), ec)) {
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The received e-mail file in the archive whose text holds `part`.
  std::string Archived(const std::string& part) const {
    for (const std::string& name : Files("archive")) {
      std::string bytes = folder_.Read("archive/" + name);
      if (Contains(bytes, part)) return bytes;
    }
    return "";
  }

  MailServers servers_;
  testkit::TempDir folder_;
  RunWatch watch_;
};

const Netmail kGreeting{"Ivan Petrov",
                        "Проверка связи",
                        {"Привет, это проверка шлюза.", "", "Вторая строка, 100% ASCII too."}};
// One line of 1320 bytes: SMTP allows 1000, so the export has to encode it.
const Netmail kLongLine{"Ivan Petrov", "Long line", {[] {
                          std::string line;
                          for (int i = 0; i < 220; ++i) line += "слово ";
                          return line + "end";
                        }()}};
const Netmail kRefused{"Refusing Robot", "Nobody home", {"This mail is refused for good."}};

// Out through SMTP with the envelope of its .wrk, byte for byte; back through POP3; imported
// as netmail with the same subject, sender and text; the sent netmail filed into SENT with
// Local cleared. The 5xx refusal comes back as a failure notice, imported as a netmail that
// names the refused netmail, which stays in NETMAIL unmarked.
TEST_F(Exchange, NetmailGoesOutAndComesBackAsNetmail) {
  Write("1.msg", kGreeting);
  Write("2.msg", kLongLine);
  Write("3.msg", kRefused);
  RunResult r = Auto();
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = folder_.Read("postrix.log");
  EXPECT_TRUE(Contains(log, "Running NetMail DOS... OK (1)\r\n")) << log;
  EXPECT_TRUE(Files("nmail/out").empty());
  EXPECT_TRUE(Files("nmail/in").empty()) << "everything fetched is imported";
  EXPECT_FALSE(folder_.Exists("nmail/error.tmp"));
  EXPECT_TRUE(servers_.Mailbox().empty()) << "fetched mail is deleted from the server";

  // Every exported mail reached the server as it was written, with its envelope.
  int mails = 0;
  for (const auto& [name, bytes] : watch_.seen) {
    std::string stem = name.substr(0, name.find('.'));
    if (name != stem + ".txt" && name != stem + ".TXT") continue;
    std::string wrk;
    for (const char* ext : {".wrk", ".WRK"}) {
      if (auto it = watch_.seen.find(stem + ext); it != watch_.seen.end()) wrk = it->second;
    }
    std::vector<std::string> envelope;
    for (std::size_t at = 0, end; (end = wrk.find("\r\n", at)) != std::string::npos; at = end + 2) {
      envelope.push_back(wrk.substr(at, end - at));
    }
    ASSERT_EQ(envelope.size(), 3u) << wrk;
    if (Contains(envelope[2], "reject")) continue;
    ++mails;
    std::string subject = bytes.substr(bytes.find("Subject: "));
    subject = subject.substr(0, subject.find("\r\n"));
    std::string arrived = Archived(subject);
    ASSERT_FALSE(arrived.empty()) << name << " never came back: " << subject;
    EXPECT_TRUE(Contains(arrived, "Return-Path: <" + envelope[1] + ">\r\n")) << arrived;
    EXPECT_TRUE(Contains(arrived, "Delivered-To: " + envelope[2] + "\r\n")) << arrived;
    EXPECT_EQ(arrived.substr(arrived.find("\r\nFrom: ") + 2), bytes) << name;
  }
  EXPECT_EQ(mails, 2);

  // The imported netmail, sorted by subject: the long line, the refused netmail itself, the
  // notice, the greeting.
  std::vector<Stored> in = Messages("netmail");
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(in[0].subject, "Long line");
  EXPECT_TRUE(Contains(Words(in[0].body), Words(Utf8ToCp866(kLongLine.text[0]))))
      << Cp866ToUtf8(in[0].body);
  EXPECT_EQ(in[1].name, "3.msg") << "refused for good: not filed as sent";
  EXPECT_EQ(folder_.Read("netmail/3.msg"), kRefused.Bytes(kAttrPrivate))
      << "as written but for Local, so it is not sent again";
  EXPECT_EQ(in[2].subject, "Undelivered mail: Nobody home");
  EXPECT_TRUE(HasLines(in[2], {"The following addresses had permanent fatal errors:",
                               "    <reject.robot@localhost>"}))
      << in[2].body;
  EXPECT_TRUE(Contains(in[2].body, "550 5.1.1")) << in[2].body;
  EXPECT_TRUE(Contains(Words(in[2].body), "The netmail this mail was made from, netmail\\3.MSG,"))
      << "the notice names it: " << in[2].body;
  EXPECT_EQ(in[3].subject, kGreeting.subject);
  EXPECT_EQ(in[3].from, "Ivan Petrov");
  EXPECT_EQ(in[3].to, "Ivan Petrov");
  EXPECT_TRUE(HasLines(in[3], kGreeting.text)) << Cp866ToUtf8(in[3].body);
  for (const Stored& m : in) EXPECT_EQ(m.attribute & kAttrLocal, 0) << m.subject;
  EXPECT_TRUE(Contains(log, "Refused for good: 3.MSG (")) << log;

  // The two delivered left NETMAIL for SENT, each as it was written but for the Local bit.
  std::vector<Stored> sent = Messages("sent");
  ASSERT_EQ(sent.size(), 2u);
  for (const Netmail* m : {&kLongLine, &kGreeting}) {
    auto it = std::find_if(sent.begin(), sent.end(),
                           [&](const Stored& s) { return s.subject == m->subject; });
    ASSERT_NE(it, sent.end()) << m->subject;
    EXPECT_EQ(folder_.Read("sent/" + it->name), m->Bytes(kAttrPrivate)) << m->subject;
  }

  std::string mail_log = folder_.Read("nmail/email.log");
  EXPECT_TRUE(Contains(mail_log, "Refused ")) << mail_log;
  EXPECT_TRUE(Contains(mail_log, " to <reject.robot@localhost> for good: ")) << mail_log;
  EXPECT_TRUE(Contains(mail_log, " Session ended: sent 2, refused 1, kept 0, received 2\r\n"))
      << mail_log;

  // The password is in no file of the program folder, on no screen and on no command line.
  EXPECT_FALSE(watch_.secret.seen);
  EXPECT_FALSE(Contains(r.out, servers_.Password()));
  EXPECT_FALSE(Contains(AllFileBytes(folder_.path()), servers_.Password()));
}

// Servers down: the session leaves error.tmp and postrix runs the client again after its
// countdown; with the servers back the mail goes out and comes back in the same exchange.
TEST_F(Exchange, FailedSessionIsRetriedUntilTheServersAnswer) {
  Write("1.msg", kGreeting);
  servers_.Stop();
  watch_.restart = &servers_;
  RunResult r = Auto();
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(watch_.restarted) << servers_.log();
  std::string log = folder_.Read("postrix.log");
  EXPECT_TRUE(Contains(log, "Running NetMail DOS... OK (2)\r\n")) << log;
  // Without a terminal: the failed run's reason and the mail that went out, no progress lines.
  EXPECT_TRUE(Contains(r.out, "NetMail DOS failed: Not sent 00000001.TXT")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Sent to Ivan Petrov: ")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Retry (1) at")) << r.out;
  EXPECT_FALSE(Contains(r.out, "Session started")) << "the client's own lines: " << r.out;
  std::string mail_log = folder_.Read("nmail/email.log");
  EXPECT_TRUE(Contains(mail_log, "Connection refused")) << mail_log;
  EXPECT_TRUE(Contains(mail_log, " Session ended: sent 1, refused 0, kept 0, received 1\r\n"))
      << mail_log;
  EXPECT_FALSE(folder_.Exists("nmail/error.tmp"));
  std::vector<Stored> in = Messages("netmail");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].subject, kGreeting.subject);
  EXPECT_EQ(Files("sent").size(), 1u);
}

// A wrong password ends the exchange in seconds with status 5: one run of the client, one
// login at the server, the reason on the screen (standard output), in postrix.log and in
// email.log, the netmail still marked for the next exchange.
TEST_F(Exchange, RefusedLoginEndsTheRunWithStatusFive) {
  Setup({"--password-command=echo not-the-password"});
  Write("1.msg", kGreeting);
  const std::string smtp_before = testkit::ReadFileBytes(servers_.Get("SMTPD_LOG"));
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunProgram({kBin + "/postrix", "AUTO", "VERBOSE"}, folder_.path(),
                           {{"HOME", folder_.path()}}, 110);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 5) << r.out;
  const std::string refused = "Login refused: sending (SMTP): 535 5.7.8";
  EXPECT_TRUE(Contains(r.out, "NetMail DOS failed: " + refused)) << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "POSTRIX: the mail server refused the login: correct the password "
                       "or token with nmsetup.exe (exit status 5)\n"))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Retry (")) << r.out;
  const std::string log = folder_.Read("postrix.log");
  EXPECT_TRUE(Contains(log,
                       "Running NetMail DOS... Failed (1)\r\n"
                       "NetMail DOS run 1 failed: " +
                           refused))
      << log;
  EXPECT_TRUE(Contains(folder_.Read("nmail/email.log"), refused));
  const std::string smtp =
      testkit::ReadFileBytes(servers_.Get("SMTPD_LOG")).substr(smtp_before.size());
  int logins = 0;
  for (std::size_t at = 0; (at = smtp.find("INFO AUTH ", at)) != std::string::npos; ++at) {
    ++logins;
  }
  EXPECT_EQ(logins, 1) << smtp;
  EXPECT_EQ(folder_.Read("netmail/1.msg"), kGreeting.Bytes()) << "still marked for sending";
  EXPECT_TRUE(Files("sent").empty());
}

struct Mailbox {
  const char* name;
  bool imap;
  const char* mechanism;  // empty: the password
};

void PrintTo(const Mailbox& m, std::ostream* os) {
  *os << m.name;
}

class ExchangeWith : public Exchange, public testing::WithParamInterface<Mailbox> {};

// The whole exchange with the mailbox fetched over IMAPS through getmail, and with OAuth2 for
// sending and fetching: the netmail goes out, comes back as netmail, and a second exchange
// brings nothing twice.
TEST_P(ExchangeWith, NetmailGoesOutAndComesBackOnce) {
  const Mailbox& m = GetParam();
  std::vector<std::string> options = m.imap ? ImapServerOptions(servers_) : ServerOptions(servers_);
  if (*m.mechanism) options = WithOAuth2(options, servers_, m.mechanism);
  Setup(options);
  ASSERT_EQ(folder_.Exists("nmail/getmail.cfg"), m.imap);

  Write("1.msg", kGreeting);
  RunResult r = Auto();
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = folder_.Read("postrix.log");
  EXPECT_TRUE(Contains(log, "Running NetMail DOS... OK (1)\r\n")) << log;
  EXPECT_TRUE(Contains(folder_.Read("nmail/email.log"),
                       " Session ended: sent 1, refused 0, kept 0, received 1\r\n"))
      << folder_.Read("nmail/email.log");
  EXPECT_TRUE(servers_.Mailbox().empty());
  std::vector<Stored> in = Messages("netmail");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].subject, kGreeting.subject);
  EXPECT_EQ(in[0].from, "Ivan Petrov");
  EXPECT_TRUE(HasLines(in[0], kGreeting.text)) << Cp866ToUtf8(in[0].body);
  EXPECT_EQ(Files("sent").size(), 1u);

  ASSERT_EQ(Auto().status, 0);
  EXPECT_EQ(Messages("netmail").size(), 1u) << "nothing fetched twice";
  EXPECT_TRUE(Contains(folder_.Read("nmail/email.log"),
                       " Session ended: sent 0, refused 0, kept 0, received 0\r\n"));
  if (*m.mechanism) {
    EXPECT_FALSE(Contains(AllFileBytes(folder_.path()), servers_.Get("MAIL_OAUTH_TOKEN")));
  }
}

INSTANTIATE_TEST_SUITE_P(Mailboxes, ExchangeWith,
                         testing::Values(Mailbox{"Imaps", true, ""},
                                         Mailbox{"ImapsOAuth2", true, "xoauth2"},
                                         Mailbox{"Pop3OAuth2", false, "oauthbearer"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Received mail is private whatever the umask: with umask 022 the files a whole exchange makes
// (the inbox and spool files, the imported netmail, a saved attachment, the archived mail,
// email.log and postrix.log) are readable by their owner only, and the folders it makes are
// its owner's alone.
TEST_F(Exchange, ReceivedMailIsPrivateWhateverTheUmask) {
  const std::string mail =
      "From: Sergey Ivanov <sergey@localhost>\r\nTo: postrix@localhost\r\n"
      "Subject: one-time code\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nYour code is 123456.\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=code.bin\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=code.bin\r\n\r\nMTIzNDU2\r\n--b--\r\n";
  folder_.Write("mail.eml", mail);
  std::set<std::string> before;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path())) {
    before.insert(e.path().string());
  }
  const mode_t old = umask(022);
  RunResult sent =
      RunProgram({"sh", "-c", "msmtp -C nmail/msmtp.cfg -a netmail postrix@localhost <mail.eml"},
                 folder_.path(), {{"HOME", folder_.path()}});
  RunResult r = Auto();
  umask(old);
  ASSERT_EQ(sent.status, 0) << sent.out;
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(Files("files").empty()) << "the attachment was saved: " << r.out;
  ASSERT_FALSE(Files("archive").empty());
  int looked_at = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder_.path())) {
    const std::string path = e.path().string();
    if (before.count(path) && !path.ends_with("email.log")) continue;
    const auto perms = std::filesystem::symlink_status(e.path()).permissions();
    using P = std::filesystem::perms;
    EXPECT_EQ(perms & (P::group_all | P::others_all), P::none)
        << path << " is open to others: " << std::oct << static_cast<int>(perms);
    ++looked_at;
  }
  EXPECT_GT(looked_at, 5);
}

}  // namespace
}  // namespace postrix::mailclient_test
