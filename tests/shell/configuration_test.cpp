#include "shell/configuration.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "shell/nm_config.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

// Joins lines with CR LF, as DOS editors write them.
std::string Dos(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

struct ConfigCase {
  const char* line;  // one postrix.cfg line
  std::string Settings::*field;
  const char* expected;
};

TEST(LoadConfiguration, ProgramConfigLines) {
  const ConfigCase cases[] = {
      {"GEDPATH C:\\GOLDED", &Settings::GEDPATH, "C:\\GOLDED\\"},
      {"GEDPATH C:\\GOLDED\\", &Settings::GEDPATH, "C:\\GOLDED\\"},
      {"GEDPATH    golded", &Settings::GEDPATH, "golded\\"},  // leading blanks dropped
      {"GEDPATH golded ", &Settings::GEDPATH, "golded \\"},   // trailing blank stays
      {"GEDPATH ", &Settings::GEDPATH, "\\"},                 // empty value
      {" GEDPATH golded", &Settings::GEDPATH, ""},            // blank before the key
      {"gedpath golded", &Settings::GEDPATH, ""},             // lower case
      {";GEDPATH golded", &Settings::GEDPATH, ""},            // remark sign first
      {"GEDPATHX golded", &Settings::GEDPATH, ""},            // longer word
      {"GEDPATH\tgolded", &Settings::GEDPATH, ""},            // tab, not a blank
      {"GEDRUN golded.exe ; main editor", &Settings::GEDRUN, "golded.exe ; main editor"},
      {"GEDCONFIG golded.cfg", &Settings::GEDCONFIG, "golded.cfg"},
      {"GEDCOMPILE gedlnx.exe", &Settings::GEDCOMPILE, "gedlnx.exe"},
      {"DOSMAIL nmail", &Settings::DOSMAIL, "nmail\\"},
      {"ARCHIVE arc", &Settings::ARCHIVE, "arc\\"},
      {"FILES files\\", &Settings::FILES, "files\\"},
      {"NETMAIL net", &Settings::NETMAIL, "net\\"},
      {"SENT sent", &Settings::SENT, "sent\\"},
      {"CONNECTION Local Area Net", &Settings::ConnectionScript, "_local.bat"},
      {"CONNECTION LOCAL", &Settings::ConnectionScript, "_local.bat"},
      {"CONNECTION modem", &Settings::ConnectionScript, "_modem.bat"},
      {"LOGFILE postrix.log", &Settings::LOGFILE, "postrix.log"},
      {"LOGFILEpostrix.log", &Settings::LOGFILE, "NUL"},
  };
  for (const ConfigCase& c : cases) {
    TestProgram t;
    t.dir.Write("postrix.cfg", Dos({c.line}));
    LoadConfiguration(t.p);
    EXPECT_EQ(t.p.settings.*c.field, c.expected) << "line: " << c.line;
  }
}

TEST(LoadConfiguration, LastLineWinsAndLogFileResetsOnEveryLoad) {
  TestProgram t;
  t.dir.Write("postrix.cfg", Dos({"SENT one", "LOGFILE a.log", "SENT two"}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.SENT, "two\\");
  EXPECT_EQ(t.p.settings.LOGFILE, "a.log");

  t.dir.Write("postrix.cfg", Dos({"NETMAIL net"}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.LOGFILE, "NUL");
  EXPECT_EQ(t.p.settings.SENT, "two\\") << "a value the reload does not find is kept";
}

TEST(LoadConfiguration, FakeOriginStaysSetOnceSeen) {
  TestProgram t;
  EXPECT_FALSE(t.p.settings.FAKEORIGIN);
  t.dir.Write("postrix.cfg", Dos({"FAKEORIGINwhatever"}));
  LoadConfiguration(t.p);
  EXPECT_TRUE(t.p.settings.FAKEORIGIN);
  t.dir.Write("postrix.cfg", Dos({"SENT x"}));
  LoadConfiguration(t.p);
  EXPECT_TRUE(t.p.settings.FAKEORIGIN);
}

TEST(LoadConfiguration, GoldedUserNameAndAddress) {
  TestProgram t;
  t.dir.Write("postrix.cfg", Dos({"GEDPATH golded", "GEDCONFIG golded.cfg"}));
  t.dir.Write("GOLDED/Golded.CFG",
              Dos({"USERNAME Ivan Petrov   ; the sysop", "ADDRESS 2:5020/1.5",
                   "USERNAME Somebody Else", " ADDRESS 9:9/9", "ADDRESS 2:5020/4441.12 "}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.USERNAME, "Ivan Petrov");
  EXPECT_EQ(t.p.settings.ADDRESS, "2:5020/4441.12 ") << "without ';' trailing blanks stay";

  // The first user name of the first load counts for the whole run; the address follows.
  t.dir.Write("GOLDED/Golded.CFG", Dos({"USERNAME New Name", "ADDRESS 2:5020/7"}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.USERNAME, "Ivan Petrov");
  EXPECT_EQ(t.p.settings.ADDRESS, "2:5020/7");
}

TEST(LoadConfiguration, AddressListSkipsRemarksKeepsEmptyLines) {
  TestProgram t;
  t.dir.Write("postrix.cfg", "");
  t.dir.Write("work/ADDRESS.LST", Dos({"A <a@x>", "; remark", "", "B <b@y> 2:5020/1"}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.AddressList, (std::vector<std::string>{"A <a@x>", "", "B <b@y> 2:5020/1"}));

  t.dir.Write("work/ADDRESS.LST", Dos({"; only remarks"}));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.AddressList, std::vector<std::string>{""});

  std::filesystem::remove(t.dir.Host("work/ADDRESS.LST"));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.AddressList, std::vector<std::string>{""});
}

TEST(LoadConfiguration, NmConfigFields) {
  struct Case {
    const char* domain;
    const char* user;
    const char* expected;
  } cases[] = {
      {"example.org", "ivan", "ivan@example.org"},
      {"   ", "ivan", "ivan"},
      {"", "ivan", "ivan"},
      {" example.org", "ivan", "ivan@ example.org"},  // the domain is used as read
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.dir.Write("postrix.cfg", Dos({"DOSMAIL nmail"}));
    t.dir.Write("nmail/NM.CFG", MakeNmConfig(c.domain, "in", "out\\", c.user));
    LoadConfiguration(t.p);
    EXPECT_EQ(t.p.settings.EmailAddress, c.expected) << "domain '" << c.domain << "'";
    EXPECT_EQ(t.p.settings.MailInbox, "in\\");
    EXPECT_EQ(t.p.settings.MailOutbox, "out\\");
  }
}

// A field filled to its end without a NUL ends there: the domain does not run into the inbox,
// nor the inbox into the outbox.
TEST(LoadConfiguration, NmConfigFieldOfFullWidthHasNoTerminator) {
  TestProgram t;
  t.dir.Write("postrix.cfg", Dos({"DOSMAIL nmail"}));
  std::string bytes = MakeNmConfig("d", "in", "out", "u");
  bytes.replace(kNmDomainOffset, kNmDomainSize, std::string(kNmDomainSize, 'd'));
  bytes.replace(kNmInboxOffset, kNmInboxSize, std::string(kNmInboxSize, 'x'));
  t.dir.Write("nmail/nm.cfg", bytes);
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.EmailAddress, "u@" + std::string(kNmDomainSize, 'd'));
  EXPECT_EQ(t.p.settings.MailInbox, std::string(kNmInboxSize, 'x') + "\\");
  EXPECT_EQ(t.p.settings.MailOutbox, "out\\");

  // Without nm.cfg the three values are empty again.
  std::filesystem::remove(t.dir.Host("nmail/nm.cfg"));
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.EmailAddress, "");
  EXPECT_EQ(t.p.settings.MailInbox, "");
}

TEST(LoadConfiguration, MenuTextsByteForByte) {
  TestProgram t;
  t.dir.Write("postrix.cfg", "");
  LoadConfiguration(t.p);
  EXPECT_EQ(t.p.MenuTexts[1], "GOLDED      - Run GoldED Messsages Editor");
  EXPECT_EQ(t.p.MenuTexts[4], std::string(55, '\xC4'));
  EXPECT_EQ(t.p.MenuTexts[7], "GOLDED.CFG  - Configuring GoldED Messsages Editor      ");
  EXPECT_EQ(t.p.MenuTexts[13], "WATTCP.CFG  - Configuring local area network");
}

TEST(LoadConfiguration, MissingConfigReportsAndEndsTheProgram) {
  TestProgram t;
  t.dir.Write("work/a.tmp", "x");
  t.console.PushChar('\r');  // closes "Can't find the file"
  try {
    LoadConfiguration(t.p);
    FAIL() << "LoadConfiguration returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(t.console.KeysLeft(), 0u);
  EXPECT_FALSE(t.dir.Exists("work/a.tmp")) << "the end went through ExitProgram";
  EXPECT_EQ(t.console.Text(1, 7, 20), "     [VELMORA]");
}

}  // namespace
}  // namespace postrix
