// The client's settings: what goes into msmtp.cfg and mpop.cfg, what comes back out, what is
// refused, and the command line of the setup program.
#include "mailclient/client_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mailclient/provider_presets.h"
#include "mailclient/setup_command.h"
#include "sample_settings.h"
#include "shell/nm_config.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

// Most of these tests start from a fresh SampleSettings(), change a few fields and look at one
// stage: the text generated for a mail program, the error string of a check (empty means
// accepted), a save and load in a temporary folder, or the setup words that fill the same struct.
// Since the sample itself passes CheckSettings, a refusal can be put down to the change made. Has
// is the shared matcher for generated text: it needs the line feed right after the wanted text, so
// "port 25" is not found in "port 2525", while the start of the line is left open.
bool Has(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

TEST(ClientSettings, TlsModesAndPortsInTheConfiguration) {
  struct Case {
    TlsMode tls;
    // Zero leaves the port to the TLS mode: kStartTls gives 587 and 110, kTls 465 and 995, kPlain
    // 25 and 110. Another number, such as 2525, goes into both files as it stands.
    int port;
    std::vector<std::string> smtp_lines, pop_lines;
    // Searched as bare substrings in both texts joined, so "tls_starttls" rules out the "on" and
    // the "off" form alike.
    std::vector<std::string> absent;
  } cases[] = {
      {TlsMode::kStartTls,
       0,
       {"port 587", "tls on", "tls_starttls on", "tls_certcheck on", "tls_trust_file system"},
       {"port 110", "tls on", "tls_starttls on"},
       {}},
      {TlsMode::kTls,
       0,
       {"port 465", "tls on", "tls_starttls off"},
       {"port 995", "tls_starttls off"},
       {}},
      {TlsMode::kPlain,
       0,
       {"port 25", "tls off"},
       {"port 110", "tls off"},
       {"tls_starttls", "tls_certcheck"}},
      {TlsMode::kStartTls, 2525, {"port 2525"}, {"port 2525"}, {}},
  };
  for (const Case& k : cases) {
    ClientSettings c = mailclient_test::SampleSettings();
    // Both servers get the same mode and port, so one row describes the SMTP and the POP3 text
    // together.
    c.smtp.tls = c.pop.tls = k.tls;
    c.smtp.port = c.pop.port = k.port;
    std::string smtp = SmtpConfigText(c), pop = PopConfigText(c);
    SCOPED_TRACE(smtp + pop);
    for (const auto& l : k.smtp_lines) EXPECT_TRUE(Has(smtp, l)) << l;
    for (const auto& l : k.pop_lines) EXPECT_TRUE(Has(pop, l)) << l;
    for (const auto& a : k.absent) EXPECT_EQ((smtp + pop).find(a), std::string::npos) << a;
    // These three lines depend on the account, address and login, which no row touches, so they
    // must hold whatever the mode and port.
    EXPECT_TRUE(Has(smtp, "account netmail"));
    EXPECT_TRUE(Has(smtp, "from ivan@example.org"));
    EXPECT_TRUE(Has(smtp, "user ivan")) << "the login defaults to the address's name";
  }
}

TEST(ClientSettings, PasswordSourcesNeverAPassword) {
  ClientSettings c = mailclient_test::SampleSettings();
  // The blank in the path is the point: the file must then carry the path in double quotes, unlike
  // the bare word "system" that stands there when no file is given.
  c.trust_file = "/etc/my ca.pem";
  std::string keyring = SmtpConfigText(c);
  // The password source has not been touched yet, so this is the sample's own: the file holds a
  // keyring lookup by host, service and user. The service word differs per protocol, smtp here and
  // pop3 below.
  EXPECT_TRUE(Has(keyring,
                  "passwordeval \"secret-tool lookup host 'smtp.example.org' service "
                  "smtp user 'ivan'\""))
      << keyring;
  EXPECT_TRUE(Has(keyring, "tls_trust_file \"/etc/my ca.pem\""));
  EXPECT_TRUE(Has(PopConfigText(c),
                  "passwordeval \"secret-tool lookup host 'pop.example.org' "
                  "service pop3 user 'ivan'\""));

  // With kNetrc the file names no password command at all; PasswordHelp gives the user the line to
  // add instead, with the host and login already filled in.
  c.password = PasswordSource::kNetrc;
  EXPECT_EQ(SmtpConfigText(c).find("passwordeval"), std::string::npos);
  EXPECT_NE(PasswordHelp(c).find("machine smtp.example.org login ivan password ..."),
            std::string::npos);

  c.password = PasswordSource::kCommand;
  // The command is written whole between double quotes, which is why the next test refuses a
  // command that contains one.
  c.password_command = "pass show mail/ivan";
  EXPECT_TRUE(Has(PopConfigText(c), "passwordeval \"pass show mail/ivan\""));
}

// A value must not end its line or its quotes in msmtp's and mpop's files, nor leave the
// single quotes of the keyring command that msmtp runs through the shell.
TEST(ClientSettings, RefusesValuesThatWouldChangeTheFiles) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each works on just
    // the settings passed to it.
    void (*change)(ClientSettings&);
  } cases[] = {
      {"newline in host", [](ClientSettings& c) { c.smtp.host = "h\npasswordeval \"x\""; }},
      {"quote in host", [](ClientSettings& c) { c.pop.host = "h' ; touch x '"; }},
      {"blank in login", [](ClientSettings& c) { c.smtp.login = "a b"; }},
      {"quote in login", [](ClientSettings& c) { c.pop.login = "a'b"; }},
      {"double quote in command",
       [](ClientSettings& c) {
         // The source is switched along with the command, so the quote is tested in a command that
         // is really in use.
         c.password = PasswordSource::kCommand;
         c.password_command = "echo \"x\"";
       }},
      {"empty command", [](ClientSettings& c) { c.password = PasswordSource::kCommand; }},
      {"backslash in trust file", [](ClientSettings& c) { c.trust_file = "a\\\"b"; }},
      {"address without @", [](ClientSettings& c) { c.address = "ivan"; }},
      {"address with blank", [](ClientSettings& c) { c.address = "iv an@example.org"; }},
      // Found by fuzzing: nm.cfg splits the address at its first "@", so a second one moved
      // text from the user field into the domain field and past its end.
      {"address with two @", [](ClientSettings& c) { c.address = "ivan@home@example.org"; }},
      {"address with a comma list", [](ClientSettings& c) { c.address = "a@x.org,b@y.org"; }},
      {"missing host", [](ClientSettings& c) { c.pop.host.clear(); }},
      {"port out of range", [](ClientSettings& c) { c.smtp.port = 70000; }},
      {"no timeout", [](ClientSettings& c) { c.timeout = 0; }},
      {"IMAP without a host", [](ClientSettings& c) { c.fetch = FetchProtocol::kImap; }},
      {"IMAP with STARTTLS, which getmail lacks",
       [](ClientSettings& c) {
         c.fetch = FetchProtocol::kImap;
         // Host and folder are in order here, which leaves STARTTLS as the one thing to refuse.
         c.imap = {"imap.example.org", 0, TlsMode::kStartTls, ""};
       }},
      {"quote in IMAP folder (getmail evaluates its tuples)",
       [](ClientSettings& c) {
         c.fetch = FetchProtocol::kImap;
         c.imap.host = "imap.example.org";
         // The folder is written inside a quoted tuple element, as in mailboxes = ("INBOX",). A
         // double quote in the name would close that string and let the rest stand as a further
         // element.
         c.imap_folder = "INBOX\", __import__('os')";
       }},
      {"IMAP with ~/.netrc, which getmail does not read",
       [](ClientSettings& c) {
         c.fetch = FetchProtocol::kImap;
         c.imap.host = "imap.example.org";
         // The same source is accepted with POP3, as the second variant of the round-trip test
         // shows; it is the pairing with IMAP that is refused.
         c.password = PasswordSource::kNetrc;
       }},
      {"OAuth2 without a token command", [](ClientSettings& c) { c.auth = AuthMethod::kOAuth2; }},
      {"double quote in token command",
       [](ClientSettings& c) {
         c.auth = AuthMethod::kOAuth2;
         // The command goes between double quotes in the generated files; without its inner quotes
         // the same kind of command is accepted in the OAuth2 tests.
         c.token_command = "oama access \"a@b\"";
       }},
      {"domain longer than its nm.cfg field",
       [](ClientSettings& c) { c.address = "ivan@" + std::string(60, 'd') + ".org"; }},
      {"inbox climbing out", [](ClientSettings& c) { c.inbox = "../escape-in"; }},
      {"inbox climbing out further in", [](ClientSettings& c) { c.inbox = "mail\\..\\..\\x"; }},
      {"absolute inbox", [](ClientSettings& c) { c.inbox = "/etc/cron.d"; }},
      {"inbox on a drive", [](ClientSettings& c) { c.inbox = "C:\\MAIL"; }},
      {"outbox longer than its field", [](ClientSettings& c) { c.outbox = std::string(127, 'o'); }},
      {"inbox longer than its field", [](ClientSettings& c) { c.inbox = std::string(80, 'i'); }},
  };
  // The unchanged sample must pass first. Otherwise the refusals below would prove nothing, as
  // they would come from the sample and not from the change.
  EXPECT_EQ(CheckSettings(mailclient_test::SampleSettings()), "");
  // Folder names as nm.cfg stores them, and the longest texts its fields hold, are taken.
  for (const char* folder : {"in\\", "mail\\in", "mail/in", "..in", "./in"}) {
    ClientSettings c = mailclient_test::SampleSettings();
    c.inbox = c.outbox = folder;
    EXPECT_EQ(CheckSettings(c), "") << folder;
  }
  ClientSettings longest = mailclient_test::SampleSettings();
  // The sizes count the zero byte that ends the text in nm.cfg, so one character less is the
  // longest text that fits. The cases above lie past the limit, for example a domain of 60 + 4 =
  // 64 characters.
  longest.address = std::string(kNmUserSize - 1, 'u') + "@" + std::string(kNmDomainSize - 1, 'd');
  longest.inbox = std::string(kNmInboxSize - 1, 'i');
  longest.outbox = std::string(kNmOutboxSize - 1, 'o');
  EXPECT_EQ(CheckSettings(longest), "");
  for (const Case& k : cases) {
    ClientSettings c = mailclient_test::SampleSettings();
    // One change on a fresh sample. The check below asks only for some error text, not which, so a
    // new case must have a single fault or it may pass for the wrong reason.
    k.change(c);
    EXPECT_NE(CheckSettings(c), "") << k.what;
  }
}

// A trust file given by hand that is not there (a typo) failed every session of the client,
// 99 of them ten seconds apart; it is refused when the settings are saved.
TEST(ClientSettings, ATrustFileThatCannotBeReadIsRefused) {
  testkit::TempDir dir;
  // An opening line without any certificate data is enough here: what is tested is that the file
  // can be read, not what it holds.
  dir.Write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
  ClientSettings c = mailclient_test::SampleSettings();
  // An empty name means no file was given and is accepted. "ca.pem/x" uses a regular file as if it
  // were a folder, so opening it fails although the first part exists.
  for (const auto& [file, ok] : {std::pair<std::string, bool>{"", true},
                                 {dir.Host("ca.pem"), true},
                                 {dir.Host("no-such.pem"), false},
                                 {dir.Host("ca.pem/x"), false}}) {
    c.trust_file = file;
    EXPECT_EQ(CheckTrustFile(c).empty(), ok) << file;
  }
}

TEST(ClientSettings, SavedSettingsReadBackAndSecretFilesAreMode600) {
  // The first variant stays the plain sample. The others change several fields at once, so that a
  // value lost or mixed up between the files shows up on reading back.
  ClientSettings variants[7] = {
      mailclient_test::SampleSettings(), mailclient_test::SampleSettings(),
      mailclient_test::SampleSettings(), mailclient_test::SampleSettings(),
      mailclient_test::SampleSettings(), mailclient_test::SampleSettings(),
      mailclient_test::SampleSettings()};
  // The values stand in the order host, port, TLS mode, login; a login rule may follow, as in
  // variant 3.
  variants[1].smtp = {"mail.example.net", 2525, TlsMode::kTls, "ivan.petrov"};
  // A login beginning with "=" read back without it once (getmail's "key = value" form was
  // taken in msmtp's and mpop's files too).
  variants[1].pop = {"mail.example.net", 0, TlsMode::kPlain, "=ivan.p"};
  variants[1].delete_after_fetch = false;
  variants[1].password = PasswordSource::kNetrc;
  variants[1].inbox = "mail\\in";
  variants[2].password = PasswordSource::kCommand;
  variants[2].password_command = "gpg -q -d /home/ivan/.mailpass.gpg";
  variants[2].trust_file = "/etc/ssl/my-ca.pem";
  variants[2].timeout = 45;
  // The backslash at the end belongs to the stored name and must come back with it.
  variants[2].inbox = "in\\";
  variants[3].fetch = FetchProtocol::kImap;
  // The login is empty and the rule is kAddress: the empty text must read back as empty, yet
  // LoginOf must give the whole address.
  variants[3].imap = {"imap.example.org", 0, TlsMode::kTls, "", LoginRule::kAddress};
  // A folder name outside ASCII has to survive the way through getmail's file unchanged.
  variants[3].imap_folder = "Входящие";
  variants[3].delete_after_fetch = false;
  variants[4].fetch = FetchProtocol::kImap;
  variants[4].imap = {"127.0.0.1", 1143, TlsMode::kPlain, "ivan.p"};
  // SMTP follows the address rule while IMAP has a login of its own, so the two servers' logins
  // must be kept apart.
  variants[4].smtp.login_rule = LoginRule::kAddress;
  variants[4].auth = AuthMethod::kOAuth2;
  // getmail's file says use_xoauth2 = true for this mechanism too, so that line alone cannot give
  // the choice back.
  variants[4].oauth_mechanism = OAuthMechanism::kOAuthBearer;
  variants[4].token_command = "oama access ivan@example.org";
  // Sending without TLS, fetching with it: the trust file is only in the fetcher's file (it
  // was lost once, msmtp.cfg alone being read for it).
  variants[5].smtp.tls = TlsMode::kPlain;
  variants[5].trust_file = "/etc/ssl/my ca.pem";
  // Copied after variant 5 is complete, so the trust file and plain SMTP carry over and the same
  // situation is tested with getmail's file.
  variants[6] = variants[5];
  variants[6].fetch = FetchProtocol::kImap;
  variants[6].imap = {"imap.example.org", 0, TlsMode::kTls, "", LoginRule::kAddress};
  for (const ClientSettings& c : variants) {
    // An assertion, since saving is meant for settings that pass the check; a variant that does
    // not would make the comparisons below meaningless.
    ASSERT_EQ(CheckSettings(c), "");
    // A new folder for each variant keeps the files of one from being read back as those of the
    // next.
    testkit::TempDir dir;
    FileSystem fs(dir.path());
    // The other fetcher's file of an earlier choice goes.
    dir.Write(c.fetch == FetchProtocol::kImap ? "mpop.cfg" : "getmail.cfg", "account netmail\n");
    SaveClientSettings(fs, c);
    ClientSettings back = LoadClientSettings(fs);
    EXPECT_EQ(back.address, c.address);
    EXPECT_EQ(back.inbox, c.inbox);
    EXPECT_EQ(back.outbox, c.outbox);
    const bool imap = c.fetch == FetchProtocol::kImap;
    EXPECT_EQ(back.fetch, c.fetch);
    // Pairs of pointers let one loop compare SMTP and the chosen fetching server. The other
    // fetching server is left out because its file is not kept, so its settings have nowhere to
    // come back from.
    for (auto [a, b] : {std::pair{&back.smtp, &c.smtp},
                        imap ? std::pair{&back.imap, &c.imap} : std::pair{&back.pop, &c.pop}}) {
      EXPECT_EQ(a->host, b->host);
      EXPECT_EQ(a->port, b->port);
      EXPECT_EQ(a->tls, b->tls);
      EXPECT_EQ(a->login, b->login);
      EXPECT_EQ(LoginOf(*a, back), LoginOf(*b, c));
    }
    if (imap) {
      EXPECT_EQ(back.imap_folder, c.imap_folder);
    }
    EXPECT_EQ(back.delete_after_fetch, c.delete_after_fetch);
    EXPECT_EQ(back.auth, c.auth);
    // Only the sign-in in use is compared. With OAuth2 the files hold the token command in place
    // of the password settings, so those cannot be expected back.
    if (c.auth == AuthMethod::kOAuth2) {
      EXPECT_EQ(back.oauth_mechanism, c.oauth_mechanism);
      EXPECT_EQ(back.token_command, c.token_command);
    } else {
      EXPECT_EQ(back.password, c.password);
      EXPECT_EQ(back.password_command, c.password_command);
    }
    EXPECT_EQ(back.trust_file, c.trust_file);
    EXPECT_EQ(back.timeout, c.timeout);

    std::string nm = dir.Read("nm.cfg");
    ASSERT_EQ(nm.size(), static_cast<std::size_t>(kNmConfigSize));
    // The zero byte is appended as a separate string because a literal "ivan\0" would stop at the
    // zero when converted, and the end of the field would go unchecked.
    EXPECT_EQ(nm.substr(kNmUserOffset, 5), "ivan" + std::string(1, '\0'));
    // Only the chosen fetcher's file is there.
    for (const char* name : {"msmtp.cfg", imap ? "getmail.cfg" : "mpop.cfg"}) {
      struct stat st;
      // This must be an assertion: if stat fails, st is not filled in and the mode below would be
      // read from uninitialised memory.
      ASSERT_EQ(stat(dir.Host(name).c_str(), &st), 0);
      // The mask drops the file type bits; what remains must be exactly read and write for the
      // owner.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_FALSE(dir.Exists(imap ? "mpop.cfg" : "getmail.cfg"));
    EXPECT_FALSE(dir.Exists("msmtp.cfg.new"));
  }
}

// getmail's rc file: the retriever for the security chosen, the certificate always checked
// (getmail checks none without a CA file), the password or token from a command run without a
// shell of ours, the delivery into the spool, and delete as chosen.
TEST(ClientSettings, GetmailFileForEachSecurityAndSignIn) {
  struct Case {
    const char* what;
    void (*change)(ClientSettings&);
    // The wanted lines go through Has, the absent ones are plain substrings. "password =" and
    // "user =" can therefore be banned although password_command and username are present, since
    // other characters follow the word there.
    std::vector<std::string> lines, absent;
  } cases[] = {
      {"implicit TLS, keyring",
       [](ClientSettings&) {},
       {"type = SimpleIMAPSSLRetriever", "server = imap.example.org", "port = 993",
        "username = ivan", "ca_certs = /etc/ssl/certs/ca-certificates.crt",
        "password_command = (\"secret-tool\", \"lookup\", \"host\", \"imap.example.org\", "
        "\"service\", \"imap\", \"user\", \"ivan\")",
        "use_xoauth2 = false", "mailboxes = (\"INBOX\",)", "delete = true", "received = false",
        "delivered_to = false", "record_mailbox = false", "type = MDA_external",
        "message_log = getmail.log"},
       {"password =", "user ="}},
      {"unencrypted, password command, kept on the server, own CA file",
       [](ClientSettings& c) {
         c.imap.tls = TlsMode::kPlain;
         c.password = PasswordSource::kCommand;
         // A command given by the user goes to /bin/sh -c as one word with its single quotes
         // intact, whereas the keyring lookup above is split into separate words.
         c.password_command = "pass show 'mail/ivan'";
         // Set on purpose although the connection is unencrypted: the file must then carry no
         // ca_certs line.
         c.trust_file = "/etc/my ca.pem";
         c.delete_after_fetch = false;
         c.imap_folder = "Archive/2026";
       },
       {"type = SimpleIMAPRetriever", "port = 143",
        "password_command = (\"/bin/sh\", \"-c\", \"pass show 'mail/ivan'\")",
        "mailboxes = (\"Archive/2026\",)", "delete = false"},
       {"ca_certs"}},
      {"OAuth2 token, whole address as login",
       [](ClientSettings& c) {
         c.auth = AuthMethod::kOAuth2;
         // getmail has just the use_xoauth2 switch here, so this mechanism must turn it on as
         // well.
         c.oauth_mechanism = OAuthMechanism::kOAuthBearer;
         c.token_command = "oama access ivan@example.org";
         c.imap.login_rule = LoginRule::kAddress;
         // getmail's file takes the path with its blank unquoted, unlike the msmtp file, where the
         // same path needs double quotes.
         c.trust_file = "/etc/my ca.pem";
       },
       {"password_command = (\"/bin/sh\", \"-c\", \"oama access ivan@example.org\")",
        "use_xoauth2 = true", "username = ivan@example.org", "ca_certs = /etc/my ca.pem"},
       {}},
  };
  for (const Case& k : cases) {
    ClientSettings c = mailclient_test::SampleSettings();
    c.fetch = FetchProtocol::kImap;
    c.imap.host = "imap.example.org";
    // Runs after the IMAP defaults are in place, so a case can override them, as the unencrypted
    // one does with the TLS mode.
    k.change(c);
    ASSERT_EQ(CheckSettings(c), "") << k.what;
    std::string text = ImapConfigText(c);
    SCOPED_TRACE(std::string(k.what) + "\n" + text);
    for (const auto& l : k.lines) EXPECT_TRUE(Has(text, l)) << l;
    for (const auto& a : k.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

// msmtp and mpop with OAuth2: the mechanism on the auth line and the token from the command;
// nothing of the password settings.
TEST(ClientSettings, OAuth2ForMsmtpAndMpop) {
  ClientSettings c = mailclient_test::SampleSettings();
  // The sample's keyring source stays set underneath, so the search for "secret-tool" below proves
  // that OAuth2 takes its place.
  c.auth = AuthMethod::kOAuth2;
  c.token_command = "oama access ivan@example.org";
  for (OAuthMechanism m : {OAuthMechanism::kXOAuth2, OAuthMechanism::kOAuthBearer}) {
    c.oauth_mechanism = m;
    for (const std::string& text : {SmtpConfigText(c), PopConfigText(c)}) {
      EXPECT_TRUE(Has(text, "auth " + std::string(MechanismName(m)))) << text;
      EXPECT_TRUE(Has(text, "passwordeval \"oama access ivan@example.org\"")) << text;
      EXPECT_EQ(text.find("secret-tool"), std::string::npos) << text;
    }
  }
}

// Each provider's documented servers, security, login and sign-in.
TEST(ProviderPresets, EachProviderAsDocumented) {
  struct Row {
    const char* name;
    // A provider without POP3 is written ":0", which is what the helper below makes of an empty
    // host and port 0.
    const char *smtp, *imap, *pop;  // host:port
    TlsMode smtp_tls;
    // Two logins, because a provider may want different ones: icloud takes the whole address for
    // SMTP but just "ivan" for IMAP.
    const char *smtp_login, *imap_login;  // for ivan@example.org
    AuthMethod auth;
  } rows[] = {
      {"gmail", "smtp.gmail.com:587", "imap.gmail.com:993", "pop.gmail.com:995", TlsMode::kStartTls,
       "ivan@example.org", "ivan@example.org", AuthMethod::kOAuth2},
      {"outlook", "smtp-mail.outlook.com:587", "outlook.office365.com:993",
       "outlook.office365.com:995", TlsMode::kStartTls, "ivan@example.org", "ivan@example.org",
       AuthMethod::kOAuth2},
      {"yandex", "smtp.yandex.ru:465", "imap.yandex.ru:993", "pop.yandex.ru:995", TlsMode::kTls,
       "ivan", "ivan", AuthMethod::kPassword},
      {"mailru", "smtp.mail.ru:465", "imap.mail.ru:993", "pop.mail.ru:995", TlsMode::kTls,
       "ivan@example.org", "ivan@example.org", AuthMethod::kPassword},
      {"icloud", "smtp.mail.me.com:587", "imap.mail.me.com:993", ":0", TlsMode::kStartTls,
       "ivan@example.org", "ivan", AuthMethod::kPassword},
      {"fastmail", "smtp.fastmail.com:465", "imap.fastmail.com:993", "pop.fastmail.com:995",
       TlsMode::kTls, "ivan@example.org", "ivan@example.org", AuthMethod::kPassword},
  };
  // A preset added without a row here fails at this point instead of going untested.
  ASSERT_EQ(ProviderPresets().size(), std::size(rows));
  auto at = [](const ServerSettings& s, int port) { return s.host + ":" + std::to_string(port); };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ProviderPreset* p = FindProvider(r.name);
    // The pointer is dereferenced below, so an unknown name must end the test here.
    ASSERT_NE(p, nullptr);
    ClientSettings c = mailclient_test::SampleSettings();
    // The sample already has servers of its own, so the preset has to overwrite them; for icloud
    // that includes emptying the POP3 host.
    ApplyProvider(*p, c);
    // SmtpPort turns a port of 0 into the default of the TLS mode, so the row compares the port
    // that would really be used.
    EXPECT_EQ(at(c.smtp, SmtpPort(c.smtp)), r.smtp);
    EXPECT_EQ(at(c.imap, ImapPort(c.imap)), r.imap);
    EXPECT_EQ(at(c.pop, c.pop.host.empty() ? 0 : PopPort(c.pop)), r.pop);
    EXPECT_EQ(c.smtp.tls, r.smtp_tls);
    EXPECT_EQ(c.imap.tls, TlsMode::kTls);
    EXPECT_EQ(LoginOf(c.smtp, c), r.smtp_login);
    EXPECT_EQ(LoginOf(c.imap, c), r.imap_login);
    EXPECT_EQ(c.fetch, FetchProtocol::kImap);
    EXPECT_EQ(c.auth, r.auth);
    // The way back: the provider's name must be recognised from the settings alone.
    EXPECT_EQ(ProviderOf(c), r.name);
    // The OAuth2 presets are left out because they bring no token command, and CheckSettings
    // refuses OAuth2 without one.
    if (r.auth == AuthMethod::kPassword) {
      EXPECT_EQ(CheckSettings(c), "");
    }
  }
  EXPECT_EQ(FindProvider("aol"), nullptr);
}

// A provider fills in what is not given; options given win wherever --provider stands.
TEST(SetupCommand, ExplicitOptionsWinOverTheProvider) {
  for (bool provider_last : {false, true}) {
    // Each word contradicts what the gmail preset would set: port 587, the whole address as login,
    // OAuth2 and IMAP. The option "--fetch" and its value are two words; inserting at either end
    // does not separate them.
    std::vector<std::string> words = {"--smtp-port=2525", "--imap-login=ivan.p", "--auth=password",
                                      "--fetch", "pop3"};
    auto at = provider_last ? words.end() : words.begin();
    words.insert(at, "--provider=gmail");
    ClientSettings c = mailclient_test::SampleSettings();
    SetupRequest r;
    ASSERT_EQ(ApplySetupWords(words, c, r), "");
    EXPECT_EQ(c.smtp.host, "smtp.gmail.com");
    EXPECT_EQ(c.smtp.port, 2525);
    EXPECT_EQ(c.imap.login, "ivan.p");
    EXPECT_EQ(c.imap.host, "imap.gmail.com");
    EXPECT_EQ(c.pop.host, "pop.gmail.com");
    EXPECT_EQ(c.fetch, FetchProtocol::kPop3);
    EXPECT_EQ(c.auth, AuthMethod::kPassword);
    // No SMTP login was given, so here the provider's rule must still show: the whole address and
    // not just "ivan".
    EXPECT_EQ(LoginOf(c.smtp, c), "ivan@example.org");
  }
}

TEST(SetupCommand, WordsChangeTheSettings) {
  ClientSettings c = mailclient_test::SampleSettings();
  SetupRequest r;
  // Both spellings are used, the value as the next word and after "=".
  EXPECT_EQ(ApplySetupWords(
                {"--smtp-host", "a.example", "--smtp-port=465", "--smtp-tls=tls", "--pop-login=x",
                 "--delete-after-fetch=no", "--password-command=pass show m"},
                c, r),
            "");
  EXPECT_TRUE(r.changes);
  EXPECT_EQ(c.smtp.host, "a.example");
  EXPECT_EQ(c.smtp.port, 465);
  EXPECT_EQ(c.smtp.tls, TlsMode::kTls);
  EXPECT_EQ(c.pop.login, "x");
  EXPECT_FALSE(c.delete_after_fetch);
  // No word named the source; giving a password command is enough to select it.
  EXPECT_EQ(c.password, PasswordSource::kCommand);
  EXPECT_EQ(c.password_command, "pass show m");

  // Applied to the same settings and request as before, so these words must switch an already
  // configured client from POP3 with a password to IMAP with OAuth2.
  EXPECT_EQ(ApplySetupWords({"--fetch=imap", "--imap-host=i.example", "--imap-port=9993",
                             "--imap-tls=plain", "--imap-login=iv", "--imap-folder=Mail/In",
                             "--oauth-mechanism", "oauthbearer", "--token-command=oama access x"},
                            c, r),
            "");
  EXPECT_EQ(c.fetch, FetchProtocol::kImap);
  EXPECT_EQ(c.imap.host, "i.example");
  EXPECT_EQ(c.imap.port, 9993);
  EXPECT_EQ(c.imap.tls, TlsMode::kPlain);
  EXPECT_EQ(c.imap.login, "iv");
  EXPECT_EQ(c.imap_folder, "Mail/In");
  EXPECT_EQ(c.auth, AuthMethod::kOAuth2) << "a token command means OAuth2";
  EXPECT_EQ(c.oauth_mechanism, OAuthMechanism::kOAuthBearer);
  EXPECT_EQ(c.token_command, "oama access x");
  std::string shown = DescribeSettings(c);
  // The line feed at the end of each text makes sure the value ends there, so "imap-port 9993"
  // would not match a longer number.
  for (const char* line :
       {"fetch imap\n", "imap-host i.example\n", "imap-port 9993\n", "imap-tls plain\n",
        "imap-login iv\n", "imap-folder Mail/In\n", "auth oauth2\n",
        "oauth-mechanism oauthbearer (getmail: xoauth2)\n", "token-command oama access x\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  }
}

TEST(SetupCommand, BadWordsAreRefusedAndAPasswordIsNotRepeated) {
  struct Case {
    std::vector<std::string> words;
    // Just a part of the message is compared, so the wording around it may change.
    const char* error_part;
  } cases[] = {
      {{"--smtp-port=abc"}, "not a port number"},
      {{"--smtp-port=65536"}, "not a port number"},
      {{"--pop-tls=ssl"}, "starttls, tls or plain"},
      {{"--delete-after-fetch=maybe"}, "yes or no"},
      {{"--colour=red"}, "unknown option"},
      {{"extra"}, "unknown word"},
      {{"--smtp-host"}, "needs a value"},
      {{"--timeout=0"}, "seconds from 1"},
      {{"--password=S3cret!"}, "never the password"},
      {{"--fetch=smtp"}, "pop3 or imap"},
      {{"--auth=S3cret!"}, "password or oauth2"},
      {{"--oauth-mechanism=plain"}, "xoauth2 or oauthbearer"},
      {{"--provider=aol"}, "gmail|outlook|yandex|mailru|icloud|fastmail"},
  };
  for (const Case& k : cases) {
    // Fresh settings for each case, so that words accepted before an error cannot influence the
    // next one.
    ClientSettings c = mailclient_test::SampleSettings();
    SetupRequest r;
    std::string err = ApplySetupWords(k.words, c, r);
    EXPECT_NE(err.find(k.error_part), std::string::npos) << k.words[0] << ": " << err;
    // Checked for all cases, though it matters for the two that carry a password as a value: the
    // message must explain the mistake without repeating what was typed.
    EXPECT_EQ(err.find("S3cret"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace postrix
