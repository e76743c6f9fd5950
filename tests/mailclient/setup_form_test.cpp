// The setup form on the virtual console: its picture, editing fields and choices, saving,
// and leaving without saving.
#include "mailclient/setup_form.h"

#include <gtest/gtest.h>

#include "sample_settings.h"
#include "testkit/test_program.h"
#include "textui/keys.h"

namespace postrix {
namespace {

TEST(SetupForm, ShowsEveryFieldInTheWindow) {
  testkit::TestProgram t;
  t.console.PushScan(kKeyF10);
  ClientSettings c = mailclient_test::SampleSettings();
  EXPECT_FALSE(EditClientSettings(t.p, c));
  EXPECT_EQ(t.console.Picture(1, 1, 1, 18), "NetMail DOS: Setup");
  EXPECT_EQ(t.console.Picture(6, 9, 18, 50),
            "Provider                other             \n"
            "E-mail address          ivan@example.org  \n"
            "SMTP server             smtp.example.org  \n"
            "SMTP port                                 \n"
            "SMTP security           starttls          \n"
            "SMTP login                                \n"
            "Fetch with              pop3              \n"
            "POP3 server             pop.example.org   \n"
            "POP3 port                                 \n"
            "POP3 security           starttls          \n"
            "POP3 login                                \n"
            "IMAP server                               \n"
            "IMAP port                                 ")
      << t.console.Dump();
  // The frame's arrow says that more rows follow below.
  EXPECT_EQ(t.console.Picture(6, 74, 18, 74),
            "\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\xBA\n\x19");
  EXPECT_EQ(t.console.Picture(25, 1, 25, 13), "1Help   2Save");
}

TEST(SetupForm, EditsTextPortAndChoiceFieldsAndSaves) {
  testkit::TestProgram t;
  t.console.PushScan(kKeyDown);  // E-mail address
  t.console.PushScan(kKeyDown);  // SMTP server
  t.console.PushScan(kKeyDown);  // SMTP port
  t.console.PushChars("2525");
  t.console.PushScan(kKeyDown);  // SMTP security
  t.console.PushChar(' ');       // -> tls
  t.console.PushScan(kKeyDown);  // SMTP login
  t.console.PushChars("ivan.p");
  t.console.PushChar('\r');    // Enter: next field, POP3 server
  t.console.PushScan(kKeyUp);  // back to SMTP login
  t.console.PushScan(kKeyDown);
  t.console.PushScan(kKeyDown);  // Fetch with
  t.console.PushScan(kKeyDown);  // POP3 port
  t.console.PushScan(kKeyDown);  // POP3 security
  t.console.PushScan(kKeyLeft);  // -> plain
  t.console.PushScan(kKeyF2);
  ClientSettings c = mailclient_test::SampleSettings();
  ASSERT_TRUE(EditClientSettings(t.p, c)) << t.console.Dump();
  EXPECT_EQ(c.smtp.port, 2525);
  EXPECT_EQ(c.smtp.tls, TlsMode::kTls);
  EXPECT_EQ(c.smtp.login, "ivan.p");
  EXPECT_EQ(c.pop.tls, TlsMode::kPlain);
  EXPECT_EQ(c.pop.host, "pop.example.org");
}

TEST(SetupForm, InvalidSettingsAreNotSaved) {
  testkit::TestProgram t;
  t.console.PushScan(kKeyDown);  // E-mail address
  t.console.PushScan(kKeyDown);  // SMTP server
  t.console.PushKey(Key{0, kKeyEnd, false});
  for (int i = 0; i < 20; ++i) t.console.PushChar('\b');
  t.console.PushScan(kKeyF2);   // refused: no SMTP host
  t.console.PushChar('x');      // the key that closes the message
  t.console.PushScan(kKeyEsc);  // changed: the save question
  t.console.PushChar('\r');     // first button: save -> refused again
  t.console.PushChar('x');
  t.console.PushScan(kKeyEsc);
  t.console.PushScan(kKeyRight);  // to the second button: don't save
  t.console.PushChar('\r');
  ClientSettings c = mailclient_test::SampleSettings();
  EXPECT_FALSE(EditClientSettings(t.p, c)) << t.console.Dump();
  EXPECT_EQ(c.smtp.host, "smtp.example.org");
  EXPECT_GE(t.console.beeps(), 2);
}

// Scrolled to the last row, each row shows only its own label and value, and the arrow above
// says that rows are hidden there.
TEST(SetupForm, ScrolledRowsShowOnlyTheirOwnText) {
  testkit::TestProgram t;
  for (int i = 0; i < 22; ++i) t.console.PushScan(kKeyDown);
  t.console.PushScan(kKeyF10);
  ClientSettings c = mailclient_test::SampleSettings();
  c.fetch = FetchProtocol::kImap;
  c.imap.host = "imap.example.org";
  c.auth = AuthMethod::kOAuth2;
  c.token_command = "oama access ivan@example.org";
  EXPECT_FALSE(EditClientSettings(t.p, c));
  EXPECT_EQ(t.console.Picture(6, 9, 18, 74),
            "POP3 login                                                       \x18\n"
            "IMAP server             imap.example.org                         \xBA\n"
            "IMAP port                                                        \xBA\n"
            "IMAP security           tls                                      \xBA\n"
            "IMAP login                                                       \xBA\n"
            "IMAP folder             INBOX                                    \xBA\n"
            "Delete fetched mail     yes                                      \xBA\n"
            "Sign in with            oauth2                                   \xBA\n"
            "OAuth2 mechanism        xoauth2                                  \xBA\n"
            "Token command           oama access ivan@example.org             \xBA\n"
            "Password from           keyring                                  \xBA\n"
            "Password command                                                 \xBA\n"
            "Trust file                                                       \xBA")
      << t.console.Dump();
}

// The provider's values show as soon as it is chosen, before the row is left.
TEST(SetupForm, ChosenProviderShowsAtOnce) {
  testkit::TestProgram t;
  t.console.PushChar(' ');        // other -> gmail
  t.console.PushScan(kKeyEsc);    // changed: the save question
  t.console.PushScan(kKeyRight);  // No
  t.console.PushChar('\r');
  ClientSettings c = mailclient_test::SampleSettings();
  EXPECT_FALSE(EditClientSettings(t.p, c));
  EXPECT_EQ(t.console.Picture(6, 9, 8, 50),
            "Provider                gmail             \n"
            "E-mail address          ivan@example.org  \n"
            "SMTP server             smtp.gmail.com    ")
      << t.console.Dump();
  EXPECT_EQ(c.smtp.host, "smtp.example.org") << "not saved";
}

// Choosing a provider fills in its servers and sign-in at once; a field changed afterwards
// keeps the value typed. The rows below the window scroll into view.
TEST(SetupForm, ProviderFillsTheFieldsAndLaterEditsWin) {
  testkit::TestProgram t;
  for (int i = 0; i < 4; ++i) t.console.PushChar(' ');  // other -> gmail -> ... -> mailru
  t.console.PushScan(kKeyDown);                         // E-mail address
  t.console.PushScan(kKeyDown);                         // SMTP server
  t.console.PushScan(kKeyDown);                         // SMTP port: 465
  t.console.PushKey(Key{0, kKeyEnd, false});
  for (int i = 0; i < 3; ++i) t.console.PushChar('\b');
  t.console.PushChars("2525");
  for (int i = 0; i < 12; ++i) t.console.PushScan(kKeyDown);  // to IMAP folder (row 16)
  t.console.PushScan(kKeyF10);                                // changed: the save question, Yes
  t.console.PushChar('\r');
  ClientSettings c = mailclient_test::SampleSettings();
  ASSERT_TRUE(EditClientSettings(t.p, c)) << t.console.Dump();
  EXPECT_EQ(c.smtp.host, "smtp.mail.ru");
  EXPECT_EQ(c.smtp.port, 2525);
  EXPECT_EQ(c.smtp.tls, TlsMode::kTls);
  EXPECT_EQ(c.fetch, FetchProtocol::kImap);
  EXPECT_EQ(c.imap.host, "imap.mail.ru");
  EXPECT_EQ(LoginOf(c.imap, c), "ivan@example.org");
  EXPECT_EQ(c.address, "ivan@example.org") << "a provider keeps the address";
}

}  // namespace
}  // namespace postrix
