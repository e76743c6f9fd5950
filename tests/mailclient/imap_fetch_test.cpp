// Fetching over IMAP through getmail and signing in with OAuth2, against the loopback servers:
// _local.bat run in a client folder set up by the real nmsetup, then the inbox, the server's
// mailbox and the servers' logs looked at. Also the mail folders of nm.cfg that the batch file
// refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "client_harness.h"
#include "shell/nm_config.h"

namespace postrix::mailclient_test {
namespace {

const std::string kMail =
    "From: \"Ivan\" <postrix@localhost>\r\n"
    "To: <friend@localhost>\r\n"
    "Subject: =?koi8-r?B?8NLJ18XU?= over IMAP\r\n"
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

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Tail(const std::string& mail, const std::string& first) {
  std::size_t at = mail.find(first);
  return at == std::string::npos ? "" : mail.substr(at);
}

class ImapFetch : public testing::TestWithParam<bool> {};

// Both mails come back into the inbox as the next numbered files, byte for byte after the
// servers' lines and with nothing of getmail's own; on the server they are deleted, or kept
// when asked, and then a second and a third run fetch nothing twice: getmail's record of what
// it fetched stays in the client's folder.
TEST_P(ImapFetch, EachMailOnceDeletedOrKeptOnTheServer) {
  START_SERVERS(servers);
  const bool keep = GetParam();
  std::vector<std::string> options = ImapServerOptions(servers);
  if (keep) options.push_back("--delete-after-fetch=no");
  ClientFolder client(options);
  ASSERT_TRUE(client.dir.Exists("getmail.cfg"));
  ASSERT_FALSE(client.dir.Exists("mpop.cfg"));
  client.dir.Write("in/00000004.txt", "an older mail that waits for the import\r\n");
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  client.Outgoing(2, "Subject: second\r\n\r\nbody\r\n", "postrix@localhost", "other@localhost");

  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << client.dir.Read("email.log");
  ASSERT_EQ(client.Files("in"),
            (std::vector<std::string>{"00000004.txt", "00000005.txt", "00000006.txt"}));
  std::string first = client.dir.Read("in/00000005.txt");
  EXPECT_EQ(Tail(first, "From: \"Ivan\""), kMail) << first;
  EXPECT_TRUE(Contains(first, "Delivered-To: friend@localhost\r\n")) << first;
  EXPECT_FALSE(Contains(first, "X-getmail")) << first;
  EXPECT_TRUE(Contains(client.dir.Read("in/00000006.txt"), "Delivered-To: other@localhost\r\n"));
  EXPECT_TRUE(Contains(client.dir.Read("email.log"),
                       " Session ended: sent 2, refused 0, kept 0, received 2\r\n"));
  EXPECT_EQ(servers.Mailbox().size(), keep ? 2u : 0u);
  bool record = false;
  for (const std::string& name : client.Files("."))
    record = record || name.rfind("oldmail-", 0) == 0;
  EXPECT_TRUE(record) << "getmail's record of fetched mail is in the client's folder";
  EXPECT_TRUE(client.Files("spool/new").empty());
  EXPECT_TRUE(client.Files("spool/tmp").empty());

  for (int run = 0; run < 2; ++run) ASSERT_EQ(client.Connect().status, 0);
  EXPECT_EQ(client.Files("in").size(), 3u) << "nothing fetched twice";
  EXPECT_EQ(servers.Mailbox().size(), keep ? 2u : 0u);
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << client.dir.Read("email.log");
}

// getmail writes its record of fetched mail only when its run ends. A run cut off before that
// (here: the record removed after the run, as if it had never been written) leaves the
// message log, from which the next run completes the record: nothing comes twice.
TEST(ImapFetchRecord, ARunCutOffBeforeItsRecordFetchesNothingTwice) {
  START_SERVERS(servers);
  std::vector<std::string> options = ImapServerOptions(servers);
  options.push_back("--delete-after-fetch=no");
  ClientFolder client(options);
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  ASSERT_EQ(client.Connect().status, 0);
  ASSERT_EQ(client.Files("in").size(), 1u) << client.dir.Read("email.log");
  std::string record;
  for (const std::string& name : client.Files(".")) {
    if (name.rfind("oldmail-", 0) == 0) record = name;
  }
  ASSERT_FALSE(record.empty());
  const std::string written = client.dir.Read(record);
  std::filesystem::remove(client.dir.Host(record));

  ASSERT_EQ(client.Connect().status, 0);
  EXPECT_EQ(client.Files("in").size(), 1u) << client.dir.Read("email.log");
  EXPECT_EQ(client.dir.Read(record).substr(0, written.find('\0')),
            written.substr(0, written.find('\0')));
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << client.dir.Read("email.log");
}

INSTANTIATE_TEST_SUITE_P(Server, ImapFetch, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Kept" : "Deleted"; });

struct OAuthCase {
  const char* name;
  bool imap;
  const char* mechanism;
  const char* fetch_log;  // the server's log line for the fetcher's login
};

void PrintTo(const OAuthCase& c, std::ostream* os) {
  *os << c.name;
}

class OAuth2 : public testing::TestWithParam<OAuthCase> {};

// Sent and fetched with the access token that the token command prints, by the mechanism
// chosen (getmail knows XOAUTH2 only); the token is in no file of the client's folder and on no
// command line.
TEST_P(OAuth2, SendsAndFetchesWithTheToken) {
  START_SERVERS(servers);
  const OAuthCase& c = GetParam();
  ClientFolder client(WithOAuth2(c.imap ? ImapServerOptions(servers) : ServerOptions(servers),
                                 servers, c.mechanism));
  client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
  SecretWatch token{servers.Get("MAIL_OAUTH_TOKEN")};
  RunResult r = client.Connect("_local.bat", LookForSecretInProcesses, &token);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(client.dir.Exists("error.tmp")) << client.dir.Read("email.log");
  ASSERT_EQ(client.Files("in"), std::vector<std::string>{"00000001.txt"});
  EXPECT_EQ(Tail(client.dir.Read("in/00000001.txt"), "From: \"Ivan\""), kMail);

  std::string upper = c.mechanism;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::string smtp_log = testkit::ReadFileBytes(servers.Get("SMTPD_LOG"));
  EXPECT_TRUE(Contains(smtp_log, "AUTH " + upper + " as 'postrix': ok")) << smtp_log;
  std::string dovecot_log = testkit::ReadFileBytes(servers.Get("DOVECOT_LOG"));
  EXPECT_TRUE(Contains(dovecot_log, c.fetch_log)) << dovecot_log;

  EXPECT_FALSE(token.seen) << "the token was on a command line";
  EXPECT_FALSE(Contains(AllFileBytes(client.dir.path()), token.secret));
  EXPECT_FALSE(Contains(r.out, token.secret));
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, OAuth2,
    testing::Values(OAuthCase{"Pop3XOAuth2", false, "xoauth2", "method=XOAUTH2"},
                    OAuthCase{"Pop3OAuthBearer", false, "oauthbearer", "method=OAUTHBEARER"},
                    OAuthCase{"ImapXOAuth2", true, "xoauth2", "method=XOAUTH2"},
                    OAuthCase{"ImapOAuthBearerSendsSoFetchesXOAuth2", true, "oauthbearer",
                              "method=XOAUTH2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A token the IMAP server refuses is a refused login, with the server's answer (getmail exits
// 127 then, as for any other failure); a server that is not there is a failure to retry.
TEST(ImapFetchFailure, RefusedLoginIsToldApartFromAMissingServer) {
  START_SERVERS(servers);
  std::vector<std::string> options = ImapServerOptions(servers);
  options.push_back("--token-command=echo not-the-token");
  ClientFolder client(options);
  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  std::string why = client.dir.Read("error.tmp");
  EXPECT_TRUE(Contains(
      why, "Login refused: fetching (IMAP): ([AUTHENTICATIONFAILED] Authentication failed.)"))
      << why;
  EXPECT_TRUE(client.Files("in").empty());

  servers.Stop();
  r = client.Connect();
  why = client.dir.Read("error.tmp");
  EXPECT_TRUE(Contains(why, "Fetching mail failed: ")) << why;
  EXPECT_FALSE(Contains(why, "Login refused")) << why;
}

// getmail exits 0 when the server only puts the login off (IMAP "NO [UNAVAILABLE]", here: the
// token service behind the IMAP server is down); the session still fails, to be tried again,
// and it is no refused login.
TEST(ImapFetchFailure, LoginPutOffIsAFailureToRetry) {
  START_SERVERS(servers);
  ClientFolder client(WithOAuth2(ImapServerOptions(servers), servers, "xoauth2"));
  pid_t oauthd = static_cast<pid_t>(std::stol(servers.Get("OAUTHD_PID")));
  ASSERT_EQ(kill(oauthd, SIGTERM), 0);
  for (int i = 0; i < 500 && kill(oauthd, 0) == 0; ++i) usleep(10000);
  RunResult r = client.Connect();
  ASSERT_EQ(r.status, 0) << r.out;
  std::string why = client.dir.Read("error.tmp");
  EXPECT_TRUE(Contains(why, "Fetching mail failed: ")) << why;
  EXPECT_TRUE(Contains(why, "[UNAVAILABLE]")) << why;
  EXPECT_FALSE(Contains(why, "Login refused")) << why;
}

// nm.cfg's folders as the batch file reads them: the stored form ("in\") is the folder in; a
// folder that is absolute or climbs out of the client's folder is refused (error.tmp and a
// line in email.log), and no mail is written there or sent.
TEST(NmConfigFolders, OnlyFoldersInsideTheClientFolderAreUsed) {
  START_SERVERS(servers);
  testkit::TempDir outside;
  struct Case {
    std::string inbox, outbox;
    bool taken;
  } cases[] = {
      {"in\\", "out\\", true},
      {"../escape-in", "out", false},
      {outside.Host("abs"), "out", false},
      {"in", "mail\\..\\..\\escape-out", false},
      {"\\in", "out", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.inbox + " " + k.outbox);
    ClientFolder client(ServerOptions(servers));
    client.dir.Write("nm.cfg", MakeNmConfig("localhost", k.inbox, k.outbox, "postrix"));
    std::filesystem::create_directories(outside.Host("abs"));
    client.Outgoing(1, kMail, "postrix@localhost", "friend@localhost");
    RunResult r = client.Connect();
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = client.dir.Read("email.log");
    EXPECT_EQ(client.dir.Exists("error.tmp"), !k.taken) << log;
    EXPECT_EQ(Contains(log, "of nm.cfg is not inside this folder"), !k.taken) << log;
    EXPECT_EQ(client.Files("in").size(), k.taken ? 1u : 0u) << log;
    EXPECT_TRUE(std::filesystem::is_empty(outside.Host("abs")));
    EXPECT_FALSE(std::filesystem::exists(client.dir.Host("../escape-in")));
    servers.EmptyMailbox();
  }
}

}  // namespace
}  // namespace postrix::mailclient_test
