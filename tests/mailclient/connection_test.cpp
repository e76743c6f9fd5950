// The connection batch files against real SMTP and POP3 servers on loopback, through the
// client's folder contract: mails put into the outbox with their envelopes, _local.bat run
// with the client's folder current, then the server's mailbox, the inbox, email.log and
// error.tmp looked at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "client_harness.h"

namespace postrix::mailclient_test {
namespace {

const std::string kMail =
    "From: \"Ivan\" <postrix@localhost>\r\n"
    "To: <friend@localhost>\r\n"
    "Subject: =?koi8-r?B?8NLJ18XU?= test\r\n"
    "Date: Wed, 23 Dec 2026 10:00:00 +0300\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=koi8-r\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n"
    "\xf0\xd2\xc9\xd7\xc5\xd4, a line in koi8-r\r\n"
    ".a line that begins with a dot\r\n"
    "From the start of a line\r\n"
    "\r\n"
    "last line\r\n";

// The part of a delivered mail after the lines the servers put before it.
std::string AfterServerLines(const std::string& mail, const std::string& first) {
  std::size_t at = mail.find(first);
  return at == std::string::npos ? "" : mail.substr(at);
}

std::string Lf(const std::string& crlf) {
  std::string out;
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') continue;
    out += crlf[i];
  }
  return out;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SendAndFetch : public testing::TestWithParam<bool> {};

// Sent byte for byte with the envelope of the .wrk file, fetched back into the inbox as the
// next numbered file with CR LF line ends; also with a batch file saved with CR LF.
TEST_P(SendAndFetch, MailGoesOutAndComesBack) {
  START_SERVERS(servers);
  ClientFolder client(ServerOptions(servers), GetParam());
  client.dir.Write("in/00000007.TXT", "an older mail that waits for the import\r\n");
  client.dir.Write("error.tmp", "stale\r\n");
  client.Outgoing(3, kMail, "postrix@localhost", "friend@localhost");
  client.Outgoing(4, "Subject: second\r\n\r\nbody\r\n", "postrix@localhost", "other@localhost");

  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;

  EXPECT_TRUE(client.Files("out").empty()) << "both mails and envelopes are removed";
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << r.out;
  std::vector<std::string> box = servers.Mailbox();
  ASSERT_EQ(box.size(), 0u) << "the mails were fetched and deleted from the server";

  std::vector<std::string> in = client.Files("in");
  ASSERT_EQ(in, (std::vector<std::string>{"00000007.TXT", "00000008.txt", "00000009.txt"}));
  std::string first = client.dir.Read("in/00000008.txt");
  EXPECT_TRUE(Contains(first, "Return-Path: <postrix@localhost>\r\n")) << first;
  EXPECT_TRUE(Contains(first, "Delivered-To: friend@localhost\r\n")) << first;
  EXPECT_EQ(AfterServerLines(first, "From: \"Ivan\""), kMail) << "byte for byte, CR LF";
  EXPECT_EQ(Lf(first).find('\r'), std::string::npos) << "no line ends in CR CR LF";
  std::string second = client.dir.Read("in/00000009.txt");
  EXPECT_TRUE(Contains(second, "Delivered-To: other@localhost\r\n")) << second;

  std::string log = client.dir.Read("email.log");
  EXPECT_TRUE(
      Contains(log, " Sent 00000003.TXT from <postrix@localhost> to <friend@localhost>\r\n"))
      << log;
  EXPECT_TRUE(Contains(log, " Received 00000008.TXT\r\n")) << log;
  EXPECT_TRUE(Contains(log, " Session ended: sent 2, refused 0, kept 0, received 2\r\n")) << log;
  // Every line is dated the ISO 8601 way, "2027-01-02 02:44:55 ".
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")))
        << line;
  }
}

// An envelope may name further recipients after the first, one a line (copies and blind
// copies): the mail goes to each of them.
TEST(Connection, FurtherRecipientsOfTheEnvelopeGetTheMailToo) {
  START_SERVERS(servers);
  ClientFolder client(ServerOptions(servers));
  client.Outgoing(1, "Subject: copies\r\nCc: other@localhost\r\n\r\nbody\r\n", "postrix@localhost",
                  "friend@localhost\r\nother@localhost\r\nboss@localhost");
  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(client.Files("out").empty());
  std::vector<std::string> delivered;
  for (const std::string& name : client.Files("in")) {
    // The test server writes one file per transaction, a Delivered-To line per recipient.
    const std::string mail = client.dir.Read("in/" + name);
    for (std::size_t at = mail.find("Delivered-To: "); at != std::string::npos;
         at = mail.find("Delivered-To: ", at + 1)) {
      delivered.push_back(mail.substr(at + 14, mail.find("\r\n", at) - at - 14));
    }
  }
  std::sort(delivered.begin(), delivered.end());
  EXPECT_EQ(delivered,
            (std::vector<std::string>{"boss@localhost", "friend@localhost", "other@localhost"}))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SendAndFetch, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrLf" : "Lf"; });

// A spool file with a second name is delivered already, whatever the inbox holds now: a run
// cut off after a fetched mail went into the inbox, before its spool name went, left two
// names of one file; the import may have moved the inbox name to the archive since. Neither
// puts the mail in twice. A second name in SPOOL\\TMP is the fetcher's own delivery cut off:
// that mail is whole and goes in. A mail only waiting in the spool goes in.
TEST(Connection, SpoolFileWithASecondNameIsNotPutInTwice) {
  START_SERVERS(servers);
  struct Case {
    const char* what;
    const char* other_name;  // the spool file's second name
    std::vector<std::string> inbox;
  };
  const Case cases[] = {
      {"still in the inbox", "in/00000001.txt", {"00000001.txt", "00000002.txt"}},
      {"imported since, now in the archive", "archive/00000005.txt", {"00000001.txt"}},
      {"the fetcher cut off inside its own delivery",
       "spool/tmp/1798200173.M1P2.host",
       {"00000001.txt", "00000002.txt"}},
  };
  for (const Case& c : cases) {
    ClientFolder client(ServerOptions(servers));
    client.dir.MakeDir("spool/new");
    client.dir.MakeDir("spool/tmp");
    client.dir.MakeDir("archive");
    client.dir.Write(c.other_name, "Subject: fetched\r\n\r\nonce\r\n");
    ASSERT_EQ(link(client.dir.Host(c.other_name).c_str(),
                   client.dir.Host("spool/new/1798200173.M1P2.host").c_str()),
              0);
    client.dir.Write("spool/new/1798200174.M2P2.host", "Subject: waiting\n\nnext\n");
    RunResult r = client.Connect();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(client.Files("in"), c.inbox) << c.what;
    EXPECT_EQ(client.dir.Read("in/" + c.inbox.back()), "Subject: waiting\r\n\r\nnext\r\n")
        << c.what;
    EXPECT_TRUE(client.Files("spool/new").empty()) << c.what;
    EXPECT_TRUE(client.Files("spool/tmp").empty()) << c.what;
    EXPECT_FALSE(client.dir.Exists("error.tmp")) << c.what << ": " << client.dir.Read("email.log");
  }
}

// Kept on the server when asked; a second run then fetches nothing twice.
TEST(Connection, KeepsFetchedMailOnTheServerWhenAsked) {
  START_SERVERS(servers);
  std::vector<std::string> options = ServerOptions(servers);
  options.push_back("--delete-after-fetch=no");
  ClientFolder client(options);
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  ASSERT_EQ(client.Connect().status, 0);
  ASSERT_EQ(client.Connect().status, 0);
  EXPECT_EQ(servers.Mailbox().size(), 1u);
  EXPECT_EQ(client.Files("in"), std::vector<std::string>{"00000001.txt"});
}

struct Refusal {
  const char* name;
  std::string mail;
  std::string to;
  const char* server_words;  // what the notice quotes of the server's answer
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class PermanentRefusal : public testing::TestWithParam<Refusal> {};

// A 5xx refusal is not retried: the mail leaves the outbox and a delivery-failure notice that
// names the address and the server's answer takes its place there, as NNNNNNNN.REF (POSTRIX
// puts it into the inbox, naming the netmail).
TEST_P(PermanentRefusal, BecomesADeliveryFailureNotice) {
  START_SERVERS(servers);
  const Refusal& c = GetParam();
  ClientFolder client(ServerOptions(servers));
  client.Outgoing(5, c.mail, "postrix@localhost", c.to);
  client.Outgoing(6, "Subject: fine\r\n\r\nok\r\n", "postrix@localhost", "friend@localhost");

  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(client.Files("out"), std::vector<std::string>{"00000005.REF"}) << r.out;
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << "nothing to retry: " << r.out;

  EXPECT_EQ(client.Files("in").size(), 1u) << "the mail that went through: " << r.out;
  std::string notice = client.dir.Read("out/00000005.REF");
  EXPECT_TRUE(Contains(notice, "The following addresses had permanent fatal errors:\r\n"))
      << notice;
  EXPECT_TRUE(Contains(notice, "    <" + c.to + ">\r\n")) << notice;
  EXPECT_TRUE(Contains(notice, c.server_words)) << notice;
  EXPECT_TRUE(Contains(notice, "Subject: Undelivered mail: ")) << notice;
  EXPECT_TRUE(Contains(notice, "From: \"Gate Email-Fido\" <MAILER-DAEMON@localhost>\r\n"))
      << notice;
  EXPECT_TRUE(Contains(notice, "To: <postrix@localhost>\r\n")) << notice;
  EXPECT_EQ(Lf(notice).find('\r'), std::string::npos) << "CR LF line ends";
  EXPECT_EQ(notice.find("ontent-"), std::string::npos) << "the import drops such lines";
  std::string log = client.dir.Read("email.log");
  EXPECT_TRUE(Contains(log, "Refused 00000005.TXT to <" + c.to + "> for good")) << log;
}

std::string LongLineMail() {
  return "Subject: a long line\r\n\r\n" + std::string(1200, 'x') + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PermanentRefusal,
    testing::Values(
        // The servers' test hook refuses a local part beginning with "reject" with 550.
        Refusal{"RecipientRefused", kMail, "rejected.user@localhost", "550 5.1.1"},
        // SMTP allows 1000 bytes per line; the server refuses the whole mail.
        Refusal{"LineOver1000Bytes", LongLineMail(), "friend@localhost", "500 Line too long"}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside input in the envelope is an address, never a command.
TEST(Connection, EnvelopeWordsAreNeverRun) {
  START_SERVERS(servers);
  ClientFolder client(ServerOptions(servers));
  client.dir.Write("out/00000001.txt", kMail);
  client.dir.Write("out/00000001.wrk",
                   "x\r\n$(touch pwned)@localhost\r\n\"; touch pwned; \"@localhost\r\n");
  RunResult r = client.Connect();
  EXPECT_FALSE(client.dir.Exists("pwned")) << r.out;
  EXPECT_FALSE(client.dir.Exists("in/pwned")) << r.out;
}

// The envelope's recipient goes to msmtp as one word, which it would read as a list of
// addresses or as options: anything but one bare mailbox is refused for good (a notice in the
// inbox) and never reaches the server; the next mail still goes, to its one recipient.
TEST(Connection, AnEnvelopeOfMoreThanOneMailboxIsRefused) {
  START_SERVERS(servers);
  const char* hostile[] = {
      "friend@localhost carol@localhost",
      "friend@localhost,carol@localhost",
      "friend@localhost> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;carol@localhost",
      "<friend@localhost>",
      "-oQ/tmp/x@localhost",
  };
  for (const char* to : hostile) {
    SCOPED_TRACE(to);
    servers.EmptyMailbox();
    ClientFolder client(ServerOptions(servers));
    client.Outgoing(5, kMail, "postrix@localhost", to);
    client.Outgoing(6, "Subject: fine\r\n\r\nok\r\n", "postrix@localhost", "friend@localhost");
    RunResult r = client.Connect();
    EXPECT_EQ(r.status, 0) << r.out;
    for (const std::string& name : client.Files("out")) {
      EXPECT_TRUE(name.ends_with(".REF")) << "only the refusal's notice stays: " << name;
    }
    // Fetched back: the notice of the refusal, and the one mail the server got.
    std::string fetched;
    for (const std::string& name : client.Files("in")) {
      const std::string mail = client.dir.Read("in/" + name);
      if (Contains(mail, "Delivered-To:")) fetched += mail;
    }
    EXPECT_TRUE(Contains(fetched, "Delivered-To: friend@localhost\r\n")) << fetched;
    EXPECT_TRUE(Contains(fetched, "Subject: fine")) << fetched;
    EXPECT_FALSE(Contains(fetched, "Delivered-To: carol")) << fetched;
    EXPECT_FALSE(Contains(fetched, "Delivered-To: -")) << fetched;
    EXPECT_EQ(fetched.find("Delivered-To:"), fetched.rfind("Delivered-To:")) << fetched;
    const std::string log = client.dir.Read("email.log");
    EXPECT_TRUE(Contains(log, "Refused 00000005.TXT")) << log;
    EXPECT_TRUE(Contains(log, "not one e-mail address")) << log;
  }
}

struct Transient {
  const char* name;
  std::vector<std::string> extra_options;  // applied after the working ones
  bool stop_servers;
  const char* log_words;
};

void PrintTo(const Transient& c, std::ostream* os) {
  *os << c.name;
}

class TransientFailure : public testing::TestWithParam<Transient> {};

// A failure that a later run may get through leaves error.tmp and the mail in the outbox,
// and says what happened in email.log.
TEST_P(TransientFailure, LeavesErrorTmpAndTheMail) {
  START_SERVERS(servers);
  const Transient& c = GetParam();
  std::vector<std::string> options = ServerOptions(servers);
  options.insert(options.end(), c.extra_options.begin(), c.extra_options.end());
  ClientFolder client(options);
  client.Outgoing(2, kMail, "postrix@localhost", "friend@localhost");
  if (c.stop_servers) servers.Stop();

  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(client.dir.Exists("error.tmp")) << r.out;
  EXPECT_EQ(client.Files("out"), (std::vector<std::string>{"00000002.txt", "00000002.wrk"}));
  EXPECT_TRUE(client.Files("in").empty());
  std::string log = client.dir.Read("email.log");
  EXPECT_TRUE(Contains(log, "Not sent 00000002.TXT to <friend@localhost>: ")) << log;
  EXPECT_TRUE(Contains(log, c.log_words)) << log;
  EXPECT_TRUE(Contains(log, "Session ended with errors")) << log;
  EXPECT_TRUE(Contains(client.dir.Read("error.tmp"), c.log_words));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransientFailure,
    testing::Values(Transient{"ServersStopped", {}, true, "Connection refused"},
                    // Without the servers' certificate the system's trust store does not
                    // know it: the certificate check refuses the connection.
                    Transient{"UntrustedCertificate",
                              {"--trust-file="},
                              false,
                              "TLS certificate verification failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines of a server's log that hold `what`.
int CountLines(const std::string& log, const std::string& what) {
  int n = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) n += Contains(line, what) ? 1 : 0;
  return n;
}

// A refused login ends the session at once, whichever server refused it: one login at that
// server and none at the other, the server's answer in email.log and in error.tmp's marked
// line (which ends POSTRIX's retries), the mail kept for when the password is right. The
// fetching case goes last: the POP3 server delays every login after a refused one.
TEST(Connection, RefusedLoginEndsTheSessionAtOnce) {
  START_SERVERS(servers);
  struct Case {
    const char* what;
    bool outgoing;
    const char* marked;
  };
  const Case cases[] = {
      {"sending", true,
       "Login refused: sending (SMTP): 535 5.7.8 Authentication credentials invalid\r\n"},
      // mpop gives no server line for a refused PLAIN login: its own words stand.
      {"fetching", false,
       "Login refused: fetching (POP3): authentication failed (method PLAIN)\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = ServerOptions(servers);
    options.push_back("--password-command=echo not-the-password");
    ClientFolder client(options);
    if (c.outgoing) client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
    const std::string smtp_before = testkit::ReadFileBytes(servers.Get("SMTPD_LOG"));
    const std::string pop_before = testkit::ReadFileBytes(servers.Get("DOVECOT_LOG"));
    auto start = std::chrono::steady_clock::now();
    RunResult r = client.Connect();
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what;
    const std::string error_tmp = client.dir.Read("error.tmp");
    EXPECT_TRUE(Contains(error_tmp, c.marked)) << c.what << ": " << error_tmp;
    const std::string log = client.dir.Read("email.log");
    EXPECT_TRUE(Contains(log, c.marked)) << c.what << ": " << log;
    EXPECT_TRUE(Contains(log, " Session ended at once: the server refused the login")) << log;
    EXPECT_EQ(client.Files("out").size(), c.outgoing ? 2u : 0u) << c.what;
    const std::string smtp =
        testkit::ReadFileBytes(servers.Get("SMTPD_LOG")).substr(smtp_before.size());
    const std::string pop =
        testkit::ReadFileBytes(servers.Get("DOVECOT_LOG")).substr(pop_before.size());
    EXPECT_EQ(CountLines(smtp, "INFO AUTH "), c.outgoing ? 1 : 0) << c.what << ": " << smtp;
    EXPECT_EQ(CountLines(pop, "auth failed"), c.outgoing ? 0 : 1) << c.what << ": " << pop;
  }
}

// Implicit TLS on both servers, and _modem.bat doing the same transfer; both batch files with
// the CR LF line ends a program folder gives them.
TEST(Connection, ImplicitTlsThroughTheModemScript) {
  START_SERVERS(servers);
  std::vector<std::string> options = ServerOptions(servers);
  options.insert(options.end(), {"--smtp-tls=tls", "--smtp-port=" + servers.Get("SMTPS_PORT"),
                                 "--pop-tls=tls", "--pop-port=" + servers.Get("POP3S_PORT")});
  ClientFolder client(options, /*crlf=*/true);
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  RunResult r = client.Connect("_modem.bat");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << r.out;
  EXPECT_EQ(client.Files("in"), std::vector<std::string>{"00000001.txt"});
  EXPECT_TRUE(Contains(client.dir.Read("email.log"), "Session started (dial-up)"));
}

// A server that takes the connection and then says nothing: the session gives up after the
// timeout set with nmsetup and leaves error.tmp, so the exchange goes on instead of hanging.
TEST(Connection, SilentServerFailsTheSessionAfterTheTimeout) {
  int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), size), 0);
  ASSERT_EQ(listen(silent, 8), 0);  // connections wait in the backlog, never accepted
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &size), 0);
  std::string port = std::to_string(ntohs(a.sin_port));
  ClientFolder client({"--address=postrix@localhost", "--smtp-host=127.0.0.1",
                       "--smtp-port=" + port, "--pop-host=127.0.0.1", "--pop-port=" + port,
                       "--password-command=echo x", "--timeout=2"});
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");

  auto start = std::chrono::steady_clock::now();
  RunResult r = client.Connect();
  auto took = std::chrono::steady_clock::now() - start;
  close(silent);
  ASSERT_EQ(r.status, 0) << "killed after the test's own time limit: " << r.out;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_TRUE(client.dir.Exists("error.tmp")) << r.out;
  EXPECT_EQ(client.Files("out").size(), 2u) << "the mail waits for the next run";
  std::string log = client.dir.Read("email.log");
  EXPECT_TRUE(Contains(log,
                       "Not sent 00000001.TXT to <friend@localhost>: network read error: "
                       "the operation timed out"))
      << log;
  EXPECT_TRUE(Contains(log, "Fetching mail failed: network read error: the operation timed out"))
      << log;
}

// A listening socket of the test's own on loopback, on a free port, and a thread that takes
// its connections one at a time and hands each to `talk` until the object goes (declare it as
// the last member of a server, so that it stops before what `talk` uses).
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int)> talk) : talk_(std::move(talk)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  bool stopping() const { return stop_; }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(listener_, nullptr, nullptr);
      if (c < 0) return;
      talk_(c);
      close(c);
    }
  }

  std::function<void(int)> talk_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An SMTP server of the test's own on loopback, without TLS: it takes every login and every
// mail, and answers RCPT TO with 451 for a local part beginning with "later".
class GreylistingServer {
 public:
  int port() const { return server_.port(); }
  int accepted() const { return accepted_; }

 private:
  static void Say(int c, const std::string& line) {
    std::string out = line + "\r\n";
    if (write(c, out.data(), out.size()) < 0) return;
  }
  void Talk(int c) {
    Say(c, "220 greylisting test server");
    std::string in;
    bool data = false;
    char buf[4096];
    for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) {
      in.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = in.find("\r\n")) != std::string::npos; in.erase(0, end + 2)) {
        std::string line = in.substr(0, end);
        if (data) {
          if (line == ".") {
            data = false;
            ++accepted_;
            Say(c, "250 2.0.0 accepted");
          }
        } else if (line.rfind("EHLO", 0) == 0) {
          Say(c, "250-greylisting test server");
          Say(c, "250 AUTH PLAIN");
        } else if (line.rfind("AUTH", 0) == 0) {
          Say(c, "235 2.7.0 ok");
        } else if (line.rfind("RCPT TO:<later", 0) == 0) {
          Say(c, "451 4.7.1 greylisted, try again later");
        } else if (line == "DATA") {
          data = true;
          Say(c, "354 go on");
        } else if (line == "QUIT") {
          Say(c, "221 bye");
          return;
        } else {
          Say(c, "250 ok");
        }
      }
    }
  }

  std::atomic<int> accepted_{0};
  LoopbackServer server_{[this](int c) { Talk(c); }};
};

// A 4xx answer is a refusal for now, not for good: no notice, the mail stays for the next
// run, error.tmp asks for it, and the next mail still goes out.
TEST(Connection, TemporaryRefusalKeepsTheMailForTheNextRun) {
  START_SERVERS(servers);
  GreylistingServer smtp;
  ASSERT_NE(smtp.port(), 0);
  std::vector<std::string> options = ServerOptions(servers);
  options.insert(options.end(), {"--smtp-tls=plain", "--smtp-port=" + std::to_string(smtp.port())});
  ClientFolder client(options);
  client.Outgoing(1, kMail, "postrix@localhost", "later@localhost");
  client.Outgoing(2, kMail, "postrix@localhost", "friend@localhost");
  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(client.Files("out"), (std::vector<std::string>{"00000001.txt", "00000001.wrk"}));
  EXPECT_EQ(smtp.accepted(), 1);
  EXPECT_TRUE(client.dir.Exists("error.tmp"));
  EXPECT_TRUE(client.Files("in").empty()) << "no failure notice";
  std::string log = client.dir.Read("email.log");
  EXPECT_TRUE(Contains(log, "Not sent 00000001.TXT to <later@localhost>: ")) << log;
  EXPECT_TRUE(Contains(log, "451 4.7.1 greylisted")) << log;
  EXPECT_TRUE(Contains(log, " Session ended with errors: sent 1, refused 0, kept 1, received 0"))
      << log;
}

// A server of the test's own on loopback that never finishes an answer: as SMTP it sends
// "220-" greeting lines, as POP3 it greets and then sends one more line of its answer to the
// first command, every half second for as long as the client listens. Each line is well
// inside the client's per-read timeout, so only a deadline on the whole run ends the session.
class DribblingServer {
 public:
  explicit DribblingServer(bool pop) : pop_(pop) {}
  int port() const { return server_.port(); }

 private:
  bool Say(int c, const std::string& line) {
    const std::string out = line + "\r\n";
    return send(c, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
  }
  void Talk(int c) {
    if (pop_) {
      char buf[512];
      if (Say(c, "+OK dribbling test server") && read(c, buf, sizeof buf) > 0) Say(c, "+OK");
    }
    while (!server_.stopping() && Say(c, pop_ ? "X-DRIBBLE" : "220-dribbling test server")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }

  bool pop_;
  LoopbackServer server_{[this](int c) { Talk(c); }};
};

// A server that dribbles its answers holds neither msmtp nor mpop past the session's deadline
// (twice the timeout set with nmsetup): the session fails with that reason, to be tried again,
// and the mail stays in the outbox for the next run.
TEST(Connection, DribblingServerFailsTheSessionAtItsDeadline) {
  DribblingServer smtp(false), pop(true);
  ASSERT_NE(smtp.port(), 0);
  ASSERT_NE(pop.port(), 0);
  ClientFolder client({"--address=postrix@localhost", "--smtp-host=127.0.0.1",
                       "--smtp-port=" + std::to_string(smtp.port()), "--smtp-tls=plain",
                       "--pop-host=127.0.0.1", "--pop-port=" + std::to_string(pop.port()),
                       "--pop-tls=plain", "--password-command=echo x", "--timeout=2"});
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  auto start = std::chrono::steady_clock::now();
  RunResult r = client.Connect();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.status, 0) << "killed after the test's own time limit: " << r.out;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_GE(took, std::chrono::seconds(8)) << "each program had its 4 seconds";
  EXPECT_EQ(client.Files("out").size(), 2u) << "the mail waits for the next run";
  const std::string error_tmp = client.dir.Read("error.tmp");
  EXPECT_TRUE(Contains(error_tmp,
                       "Not sent 00000001.TXT to <friend@localhost>: the session took longer "
                       "than its 4 seconds; it stays in the outbox\r\n"))
      << error_tmp;
  EXPECT_TRUE(Contains(error_tmp,
                       "Fetching mail failed: the session took longer than its 4 "
                       "seconds and the KB it brought\r\n"))
      << error_tmp;
  EXPECT_FALSE(Contains(error_tmp, "Login refused")) << "worth another run";
}

// Plain text when the user asks for it: msmtp and mpop log in without TLS too.
TEST(Connection, UnencryptedWhenAskedFor) {
  START_SERVERS(servers);
  std::vector<std::string> options = ServerOptions(servers);
  options.insert(options.end(), {"--smtp-tls=plain", "--pop-tls=plain"});
  ClientFolder client(options);
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << client.dir.Read("email.log");
  EXPECT_TRUE(client.Files("out").empty());
  EXPECT_EQ(client.Files("in"), std::vector<std::string>{"00000001.txt"});
}

// Not set up yet: nothing is sent, and error.tmp says so in lines that end POSTRIX's retries.
TEST(Connection, WithoutSettingsSaysHowToSetUp) {
  struct Case {
    const char* what;
    bool nm_cfg;
    const char* error_tmp;
  };
  const Case cases[] = {
      {"no settings", true,
       "Not set up: sending has no settings (msmtp.cfg); run NMSETUP.EXE (main menu item 8)\r\n"
       "Not set up: fetching has no settings (mpop.cfg); run NMSETUP.EXE (main menu item 8)\r\n"},
      {"no nm.cfg", false, "Not set up: nm.cfg is missing; run NMSETUP.EXE (main menu item 8)\r\n"},
  };
  for (const Case& c : cases) {
    ClientFolder client({});
    if (!c.nm_cfg) std::filesystem::remove(client.dir.Host("nm.cfg"));
    client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
    RunResult r = client.Connect();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(client.dir.Read("error.tmp"), c.error_tmp) << c.what;
    EXPECT_EQ(client.Files("out").size(), 2u) << c.what;
    EXPECT_TRUE(Contains(client.dir.Read("email.log"), "run NMSETUP.EXE (main menu item 8)"))
        << c.what;
  }
}

// The password reaches msmtp and mpop only through their password command: it is in no file
// of the client's folder, not in the output, and on no process's command line.
TEST(Connection, PasswordIsNowhereInTheClear) {
  START_SERVERS(servers);
  ClientFolder client(ServerOptions(servers));
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  client.Outgoing(2, kMail, "postrix@localhost", "reject@localhost");
  SecretWatch watch{servers.Password()};
  RunResult r = client.Connect("_local.bat", LookForSecretInProcesses, &watch);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(client.Files("in").size(), 1u) << r.out;
  ASSERT_EQ(client.Files("out").size(), 1u) << "the notice of the refused one: " << r.out;
  EXPECT_FALSE(watch.seen);
  EXPECT_EQ(r.out.find(watch.secret), std::string::npos);
  EXPECT_EQ(AllFileBytes(client.dir.path()).find(watch.secret), std::string::npos);

  // A wrong password is not shown either.
  ClientFolder wrong(ServerOptions(servers));
  RunProgram({POSTRIX_BIN_DIR "/nmsetup", "--password-command=echo Wr0ngSecret"}, wrong.dir.path());
  wrong.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  RunResult w = wrong.Connect();
  EXPECT_TRUE(wrong.dir.Exists("error.tmp")) << w.out;
  EXPECT_EQ(w.out.find("Wr0ngSecret"), std::string::npos) << w.out;
  EXPECT_EQ(wrong.dir.Read("email.log").find("Wr0ngSecret"), std::string::npos);
}

}  // namespace
}  // namespace postrix::mailclient_test
