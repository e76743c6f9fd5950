// The client's settings: what goes into msmtp.cfg and mpop.cfg, what comes back out, what is
// refused, and the command line of the setup program.
#include "mailclient/client_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mailclient/setup_command.h"
#include "sample_settings.h"
#include "shell/nm_config.h"
#include "testkit/temp_dir.h"

namespace postrix {
namespace {

// Renders settings as msmtp and mpop configuration text, checks them for values that must be
// refused, saves and reloads them in a temporary folder, and applies setup command words to them.
// Every case starts from a new SampleSettings, so a change made for one case cannot reach another.
// Has() appends the newline before searching, which pins the end of the line but not its start:
// "port 25" is not found in "port 2525", while a longer line ending in the wanted text would
// match.
bool Has(const std::string& text, const std::string& line) {
  return text.find(line + "\n") != std::string::npos;
}

TEST(ClientSettings, TlsModesAndPortsInTheConfiguration) {
  struct Case {
    TlsMode tls;
    // 0 asks for the default, which depends on both protocol and TLS mode: with kTls it becomes
    // 465 for SMTP and 995 for POP3. Any other number, such as 2525, must be written unchanged.
    int port;
    std::vector<std::string> smtp_lines, pop_lines;
    // Plain substrings looked for in both texts joined together, so "tls_starttls" rules out the
    // on form as well as the off form.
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
    c.smtp.tls = c.pop.tls = k.tls;
    c.smtp.port = c.pop.port = k.port;
    std::string smtp = SmtpConfigText(c), pop = PopConfigText(c);
    SCOPED_TRACE(smtp + pop);
    for (const auto& l : k.smtp_lines) EXPECT_TRUE(Has(smtp, l)) << l;
    for (const auto& l : k.pop_lines) EXPECT_TRUE(Has(pop, l)) << l;
    for (const auto& a : k.absent) EXPECT_EQ((smtp + pop).find(a), std::string::npos) << a;
    EXPECT_TRUE(Has(smtp, "account netmail"));
    EXPECT_TRUE(Has(smtp, "from ivan@example.org"));
    EXPECT_TRUE(Has(smtp, "user ivan")) << "the login defaults to the address's name";
  }
}

TEST(ClientSettings, PasswordSourcesNeverAPassword) {
  ClientSettings c = mailclient_test::SampleSettings();
  // The blank in the path is what calls for the double quotes expected below; the word "system" in
  // the first test stands without them.
  c.trust_file = "/etc/my ca.pem";
  std::string keyring = SmtpConfigText(c);
  // Host and user sit in single quotes inside the double-quoted value, and the service word
  // differs by protocol: smtp here, pop3 for mpop.
  EXPECT_TRUE(Has(keyring,
                  "passwordeval \"secret-tool lookup host 'smtp.example.org' service "
                  "smtp user 'ivan'\""))
      << keyring;
  EXPECT_TRUE(Has(keyring, "tls_trust_file \"/etc/my ca.pem\""));
  EXPECT_TRUE(Has(PopConfigText(c),
                  "passwordeval \"secret-tool lookup host 'pop.example.org' "
                  "service pop3 user 'ivan'\""));

  c.password = PasswordSource::kNetrc;
  // With netrc the configuration names no password command at all, so the user has to be told
  // which netrc line to write; the help shows it with dots where the password belongs.
  EXPECT_EQ(SmtpConfigText(c).find("passwordeval"), std::string::npos);
  EXPECT_NE(PasswordHelp(c).find("machine smtp.example.org login ivan password ..."),
            std::string::npos);

  c.password = PasswordSource::kCommand;
  c.password_command = "pass show mail/ivan";
  EXPECT_TRUE(Has(PopConfigText(c), "passwordeval \"pass show mail/ivan\""));
}

// A value must not end its line or its quotes in msmtp's and mpop's files, nor leave the
// single quotes of the keyring command that msmtp runs through the shell.
TEST(ClientSettings, RefusesValuesThatWouldChangeTheFiles) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer. Each one spoils the
    // otherwise valid sample in a single respect, so a refusal can be traced to it.
    void (*change)(ClientSettings&);
  } cases[] = {
      {"newline in host", [](ClientSettings& c) { c.smtp.host = "h\npasswordeval \"x\""; }},
      {"quote in host", [](ClientSettings& c) { c.pop.host = "h' ; touch x '"; }},
      {"blank in login", [](ClientSettings& c) { c.smtp.login = "a b"; }},
      {"quote in login", [](ClientSettings& c) { c.pop.login = "a'b"; }},
      {"double quote in command",
       [](ClientSettings& c) {
         c.password = PasswordSource::kCommand;
         // The command is written between double quotes, so one inside it would end the value
         // early.
         c.password_command = "echo \"x\"";
       }},
      {"empty command", [](ClientSettings& c) { c.password = PasswordSource::kCommand; }},
      {"backslash in trust file", [](ClientSettings& c) { c.trust_file = "a\\\"b"; }},
      {"address without @", [](ClientSettings& c) { c.address = "ivan"; }},
      {"address with blank", [](ClientSettings& c) { c.address = "iv an@example.org"; }},
      {"missing host", [](ClientSettings& c) { c.pop.host.clear(); }},
      {"port out of range", [](ClientSettings& c) { c.smtp.port = 70000; }},
      {"no timeout", [](ClientSettings& c) { c.timeout = 0; }},
  };
  // The untouched sample has to pass first; otherwise the refusals below would prove nothing about
  // the changed values.
  EXPECT_EQ(CheckSettings(mailclient_test::SampleSettings()), "");
  for (const Case& k : cases) {
    ClientSettings c = mailclient_test::SampleSettings();
    k.change(c);
    EXPECT_NE(CheckSettings(c), "") << k.what;
  }
}

TEST(ClientSettings, SavedSettingsReadBackAndSecretFilesAreMode600) {
  ClientSettings variants[3] = {mailclient_test::SampleSettings(),
                                mailclient_test::SampleSettings(),
                                mailclient_test::SampleSettings()};
  // Both servers share a host but differ in port, TLS mode and login, so mixing up the two
  // sections while saving or loading would show.
  variants[1].smtp = {"mail.example.net", 2525, TlsMode::kTls, "ivan.petrov"};
  // Port 0 must come back as 0, not as the 110 that the configuration text shows for it.
  variants[1].pop = {"mail.example.net", 0, TlsMode::kPlain, "ivan.p"};
  variants[1].delete_after_fetch = false;
  variants[1].password = PasswordSource::kNetrc;
  // The value holds a single backslash, which must survive the round trip.
  variants[1].inbox = "mail\\in";
  variants[2].password = PasswordSource::kCommand;
  variants[2].password_command = "gpg -q -d /home/ivan/.mailpass.gpg";
  variants[2].trust_file = "/etc/ssl/my-ca.pem";
  variants[2].timeout = 45;
  for (const ClientSettings& c : variants) {
    // A new folder for each variant keeps files saved by the previous one from hiding something
    // that was not written.
    testkit::TempDir dir;
    FileSystem fs(dir.path());
    SaveClientSettings(fs, c);
    ClientSettings back = LoadClientSettings(fs);
    EXPECT_EQ(back.address, c.address);
    EXPECT_EQ(back.inbox, c.inbox);
    EXPECT_EQ(back.outbox, c.outbox);
    // Pairs of pointers let one set of checks cover both servers without copying them.
    for (auto [a, b] : {std::pair{&back.smtp, &c.smtp}, std::pair{&back.pop, &c.pop}}) {
      EXPECT_EQ(a->host, b->host);
      EXPECT_EQ(a->port, b->port);
      EXPECT_EQ(a->tls, b->tls);
      EXPECT_EQ(a->login, b->login);
    }
    EXPECT_EQ(back.delete_after_fetch, c.delete_after_fetch);
    EXPECT_EQ(back.password, c.password);
    EXPECT_EQ(back.password_command, c.password_command);
    EXPECT_EQ(back.trust_file, c.trust_file);
    EXPECT_EQ(back.timeout, c.timeout);

    std::string nm = dir.Read("nm.cfg");
    // Must stop the test on failure, because substr() below throws when the file is shorter than
    // the offset.
    ASSERT_EQ(nm.size(), static_cast<std::size_t>(kNmConfigSize));
    // Five bytes take in the terminating NUL, so a longer name fails. The second variant logs in
    // as "ivan.petrov" and "ivan.p" and still expects "ivan", the name part of the address.
    EXPECT_EQ(nm.substr(kNmUserOffset, 5), "ivan" + std::string(1, '\0'));
    for (const char* name : {"msmtp.cfg", "mpop.cfg"}) {
      struct stat st;
      ASSERT_EQ(stat(dir.Host(name).c_str(), &st), 0);
      // The mask drops the file type bits that st_mode also carries.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_FALSE(dir.Exists("msmtp.cfg.new"));
  }
}

TEST(SetupCommand, WordsChangeTheSettings) {
  ClientSettings c = mailclient_test::SampleSettings();
  SetupRequest r;
  // Covers both ways of giving a value: as the next word, or after an equals sign. The password
  // command is one word here, so its blanks belong to the value.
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
  // No word names the password source; giving a command is enough to select it.
  EXPECT_EQ(c.password, PasswordSource::kCommand);
  EXPECT_EQ(c.password_command, "pass show m");
}

TEST(SetupCommand, BadWordsAreRefusedAndAPasswordIsNotRepeated) {
  struct Case {
    std::vector<std::string> words;
    // Only a fragment of the message, so the rest of its wording is free to change.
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
  };
  for (const Case& k : cases) {
    ClientSettings c = mailclient_test::SampleSettings();
    SetupRequest r;
    std::string err = ApplySetupWords(k.words, c, r);
    EXPECT_NE(err.find(k.error_part), std::string::npos) << k.words[0] << ": " << err;
    // Checked for every case, though only the last one carries the password: its error has to
    // explain the refusal without quoting the word back.
    EXPECT_EQ(err.find("S3cret"), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace postrix
