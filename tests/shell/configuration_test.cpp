#include "shell/configuration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "exchange_fixture.h"
#include "platform/error.h"
#include "shell/mail_exchange.h"
#include "shell/nm_config.h"
#include "shell/postrix_cfg.h"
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
  const char* problem = nullptr;  // what the load reports about the line, when anything
};

TEST(LoadConfiguration, ProgramConfigLines) {
  const ConfigCase cases[] = {
      {"GEDPATH C:\\GOLDED", &Settings::GEDPATH, "C:\\GOLDED\\"},
      {"GEDPATH C:\\GOLDED\\", &Settings::GEDPATH, "C:\\GOLDED\\"},
      {"GEDPATH    golded", &Settings::GEDPATH, "golded\\"},  // leading blanks dropped
      {"GEDPATH golded ", &Settings::GEDPATH, "golded \\"},   // trailing blank stays
      {"GEDPATH\tgolded", &Settings::GEDPATH, "golded\\"},    // a tab as vim users align
      {";GEDPATH golded", &Settings::GEDPATH, ""},            // remark
      {"# GEDPATH golded", &Settings::GEDPATH, ""},           // remark, the Unix way
      {"   ", &Settings::GEDPATH, ""},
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
      {"GATEADDRESS 2:5030/100", &Settings::GateAddress, "2:5030/100"},
      {"GATEADDRESS 1:2/3.4 ", &Settings::GateAddress, "1:2/3.4"},
      // Lines that used to set nothing without a word, now reported with what is expected.
      {"GEDPATH ", &Settings::GEDPATH, "", "GEDPATH needs a value: a folder"},
      {"GEDPATH", &Settings::GEDPATH, "", "GEDPATH needs a value: a folder"},
      {" GEDPATH golded", &Settings::GEDPATH, "",
       "a keyword begins at the first character of its line: \" GEDPATH golded\""},
      {"gedpath golded", &Settings::GEDPATH, "",
       "keywords are written in capitals: \"gedpath\" is GEDPATH"},
      {"GEDPATHX golded", &Settings::GEDPATH, "",
       "unknown keyword \"GEDPATHX\"; did you mean GEDPATH?"},
      {"CONECTION local", &Settings::ConnectionScript, "",
       "unknown keyword \"CONECTION\"; did you mean CONNECTION?"},
      {"LOGFLE postrix.log", &Settings::LOGFILE, "NUL",
       "unknown keyword \"LOGFLE\"; did you mean LOGFILE?"},
      {"LOGFILEpostrix.log", &Settings::LOGFILE, "NUL",
       "\"LOGFILEpostrix.log\": a blank goes between LOGFILE and its value"},
      {"MAILER binkd", &Settings::GEDPATH, "",
       "unknown keyword \"MAILER\"; the keywords are GEDPATH GEDRUN GEDCONFIG GEDCOMPILE "
       "DOSMAIL ARCHIVE FILES NETMAIL SENT CONNECTION FAKEORIGIN LOGFILE GATEADDRESS CONTACT"},
      // Once any value that was not "local" ran the dial-up script.
      {"CONNECTION lokal", &Settings::ConnectionScript, "",
       "CONNECTION \"lokal\": expected local (the network script _local.bat) or modem (the "
       "dial-up script _modem.bat)"},
      {"GATEADDRESS 2:5020", &Settings::GateAddress, "2:5020/4441",
       "GATEADDRESS \"2:5020\": expected zone:net/node or zone:net/node.point, for example "
       "2:5020/4441"},
  };
  for (const ConfigCase& c : cases) {
    TestProgram t;
    t.dir.Write("postrix.cfg", Dos({c.line}));
    ReadConfiguration(t.p);
    EXPECT_EQ(t.p.settings.*c.field, c.expected) << "line: " << c.line;
    std::vector<std::string> problems;
    if (c.problem) problems.push_back(std::string("postrix.cfg:1: ") + c.problem);
    EXPECT_EQ(t.p.ConfigurationProblems, problems) << "line: " << c.line;
  }
}

TEST(LoadConfiguration, GateAddressForms) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"2:5020/4441", true}, {"2:5020/4441.12", true}, {"65535:0/0", true},
      {"0:5020/1", false},   {"2:5020", false},        {"2/5020:1", false},
      {"2:5020/", false},    {"2:5020/1.", false},     {"2:5020/1@fidonet", false},
      {"2:65536/1", false},  {"x:1/2", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFidoAddress(c.text), c.valid) << c.text;
}

// Regression: an LF-only postrix.cfg read as one line ("Can't find the file: dummy.cfg"), an
// LF-only golded.cfg gave "Check GoldED config: USERNAME" and an LF-only address book was one
// entry.
TEST(LoadConfiguration, LinuxLineEndsReadLikeDosOnes) {
  const std::vector<std::string> cfg = {"GEDPATH golded",         "GEDCONFIG golded.cfg",
                                        "DOSMAIL nmail",          "CONNECTION local",
                                        "# written in vim",       "LOGFILE postrix.log",
                                        "GATEADDRESS 2:5030/100", "CONTACT Gate 2:5030/100"};
  const std::vector<std::string> golded = {"; GoldED+ on Linux", "USERNAME Ivan Petrov",
                                           "ADDRESS 2:5020/4441.12"};
  const std::vector<std::string> book = {"; address book", "Olga Kim <olga@example.org>",
                                         "Ivan <ivan@example.ru> 2:5020/1"};
  auto read = [&](const char* line_end) {
    auto join = [&](const std::vector<std::string>& lines) {
      std::string out;
      for (const auto& l : lines) out += l + line_end;
      return out;
    };
    TestProgram t;
    t.dir.Write("postrix.cfg", join(cfg));
    t.dir.Write("golded/golded.cfg", join(golded));
    t.dir.Write("work/ADDRESS.LST", join(book));
    ReadConfiguration(t.p);
    const Settings& s = t.p.settings;
    std::vector<std::string> seen = {s.GEDPATH,          s.GEDCONFIG, s.DOSMAIL,
                                     s.ConnectionScript, s.LOGFILE,   s.GateAddress,
                                     t.p.ContactLine,    s.USERNAME,  s.ADDRESS};
    seen.insert(seen.end(), t.p.AddressList.begin(), t.p.AddressList.end());
    seen.insert(seen.end(), t.p.ConfigurationProblems.begin(), t.p.ConfigurationProblems.end());
    return seen;
  };
  const std::vector<std::string> dos = read("\r\n");
  EXPECT_EQ(dos, (std::vector<std::string>{
                     "golded\\", "golded.cfg", "nmail\\", "_local.bat", "postrix.log", "2:5030/100",
                     "Gate 2:5030/100", "Ivan Petrov", "2:5020/4441.12",
                     "Olga Kim <olga@example.org>", "Ivan <ivan@example.ru> 2:5020/1"}));
  EXPECT_EQ(read("\n"), dos);
}

TEST(LoadConfiguration, ByteOrderMarkAndUtf8ContactLine) {
  TestProgram t;
  // "CONTACT Иван" as a Linux editor saves it: UTF-8, a byte order mark first.
  t.dir.Write("postrix.cfg", "\xEF\xBB\xBFSENT sent\nCONTACT \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\n");
  ReadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.SENT, "sent\\");
  EXPECT_EQ(t.p.ContactLine, "\x88\xA2\xA0\xAD") << "shown in code page 866";
  EXPECT_TRUE(t.p.ConfigurationProblems.empty());
}

TEST(LoadConfiguration, ContactLineFollowsTheGateAddressUnlessGiven) {
  const struct {
    const char* cfg;
    const char* contact;
  } cases[] = {
      {"", "Support: postrix@gate.fidonet.example 2:5020/4441"},  // as always
      {"GATEADDRESS 2:5030/100\r\n", "Support: postrix@gate.fidonet.example 2:5030/100"},
      {"CONTACT Ask Olga, 2:5030/100\r\n", "Ask Olga, 2:5030/100"},
      {"CONTACT\r\n", ""},
  };
  for (const auto& c : cases) {
    TestProgram t;
    t.dir.Write("postrix.cfg", c.cfg);
    ReadConfiguration(t.p);
    EXPECT_EQ(t.p.ContactLine, c.contact) << c.cfg;
  }
  // Removing the lines brings the defaults back at the next load.
  TestProgram t;
  t.dir.Write("postrix.cfg", "GATEADDRESS 2:5030/100\r\nCONTACT x\r\n");
  ReadConfiguration(t.p);
  t.dir.Write("postrix.cfg", "");
  ReadConfiguration(t.p);
  EXPECT_EQ(t.p.settings.GateAddress, "2:5020/4441");
  EXPECT_EQ(t.p.ContactLine, "Support: postrix@gate.fidonet.example 2:5020/4441");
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

// Regression: the menu without postrix.cfg showed "Searching for" with "Can't find the file"
// over it, and said nothing of how to make one.
TEST(LoadConfiguration, MissingConfigSaysHowToMakeOneAndEndsTheProgram) {
  TestProgram t;
  t.dir.Write("work/a.tmp", "x");
  try {
    LoadConfiguration(t.p);
    FAIL() << "LoadConfiguration returned";
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(t.console.Text(1, 1, 19), " POSTRIX: Main menu");
  EXPECT_EQ(t.console.Text(4, 10, 30), "POSTRIX cannot start:");
  const std::string box = t.console.Picture(5, 10, 8, 71);
  EXPECT_NE(box.find("postrix.cfg: not found in"), std::string::npos) << box;
  EXPECT_NE(box.find("\"postrix init FOLDER\""), std::string::npos) << box;
  EXPECT_EQ(t.console.Dump().find("Searching for"), std::string::npos) << "one box only";

  t.console.PushChar('\r');
  try {
    LoadConfiguration(t.p);
    FAIL() << "LoadConfiguration returned";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 2);
  }
  EXPECT_FALSE(t.dir.Exists("work/a.tmp")) << "the end went through ExitProgram";
  EXPECT_EQ(t.console.Text(1, 7, 20), "     [VELMORA]");
}

TEST(LoadConfiguration, WrongLinesEndAnUnattendedRunWithStatusTwo) {
  for (bool interactive : {true, false}) {
    TestProgram t;
    t.console.SetInteractive(interactive);
    t.p.CommandLine = interactive ? "AUTO" : "";
    t.dir.Write("postrix.cfg", "SENT sent\nCONECTION local\nCONNECTION lokal\n");
    try {
      LoadConfiguration(t.p);
      FAIL() << "LoadConfiguration returned";
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.status, 2);
    }
    ASSERT_EQ(t.p.ConfigurationProblems.size(), 2u);
    EXPECT_TRUE(t.p.ConfigurationProblems[0].starts_with("postrix.cfg:2: unknown keyword"));
    EXPECT_TRUE(t.p.ConfigurationProblems[1].starts_with("postrix.cfg:3: CONNECTION \"lokal\""));
  }
}

TEST(LoadConfiguration, WrongLinesInTheMenuAreShownAndTheMenuGoesOn) {
  TestProgram t;
  t.dir.Write("postrix.cfg", "SENT sent\r\nLOGFLE x.log\r\n");
  try {
    LoadConfiguration(t.p);
    FAIL() << "the box did not wait";
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(t.console.Picture(3, 5, 10, 76),
            "   \xC9" + std::string(28, '\xCD') + " Error " + std::string(29, '\xCD') +
                "\xBB   \n"
                "   \xBA POSTRIX could not take these lines:" +
                std::string(28, ' ') +
                "\xBA   \n"
                "   \xBA postrix.cfg:2: unknown keyword \"LOGFLE\"; did you mean LOGFILE? \xBA   \n"
                "   \xBA" +
                std::string(64, ' ') +
                "\xBA   \n"
                "   \xBA Correct them with \"POSTRIX.CFG - Configuring POSTRIX\"." +
                std::string(9, ' ') +
                "\xBA   \n"
                "   \xBA" +
                std::string(64, ' ') +
                "\xBA   \n"
                "   \xBA" +
                std::string(29, ' ') + " Ok " + std::string(31, ' ') +
                "\xBA   \n"
                "   \xC8" +
                std::string(64, '\xCD') + "\xBC   ")
      << t.console.Dump();

  TestProgram u;
  u.dir.Write("postrix.cfg", "SENT sent\r\nLOGFLE x.log\r\n");
  const std::string before = u.console.Dump();
  u.console.PushChar('\r');
  LoadConfiguration(u.p);
  EXPECT_EQ(u.console.Dump(), before) << "the box is gone";
  EXPECT_EQ(u.p.settings.SENT, "sent\\") << "the good lines are taken";
  EXPECT_EQ(u.p.ConfigurationProblems.size(), 1u);
}

TEST(LoadConfiguration, ManyWrongLinesFitTheBoxAboveTheKeyBar) {
  TestProgram t;
  std::string cfg;
  for (int i = 0; i < 20; ++i) cfg += "LOGFLE x.log\n";
  t.dir.Write("postrix.cfg", cfg);
  EXPECT_THROW(LoadConfiguration(t.p), ScriptExhausted);
  const std::string screen = t.console.Picture(1, 1, 25, 80);
  EXPECT_NE(screen.find("postrix.cfg:10: unknown"), std::string::npos) << screen;
  EXPECT_NE(screen.find("10 lines more are not shown here."), std::string::npos) << screen;
  EXPECT_EQ(t.console.Text(21, 8, 8), "\xC8") << "the frame closes on row 21" << screen;
  EXPECT_EQ(t.console.RowAttrs(25), VirtualConsole().RowAttrs(25)) << "nothing on the key bar";
}

// From the menu the box is shown and the exchange does not guess what the line meant.
TEST(LoadConfiguration, WrongLinesStopAnExchangeFromTheMenu) {
  testkit::ExchangeFolder t;
  t.dir.Write("postrix.cfg", t.dir.Read("postrix.cfg") + "CONNECTION lokal\r\n");
  t.console.PushChar('\r');  // closes the box
  EXPECT_EQ(RunMailExchange(t.p), ExchangeOutcome::kRefused);
  EXPECT_TRUE(t.runner.lines.empty());
  EXPECT_FALSE(t.dir.Exists("postrix.log"));
  EXPECT_EQ(t.console.KeysLeft(), 0u);
}

// The README's table of postrix.cfg keeps up with the keywords the loader knows.
TEST(LoadConfiguration, ReadmeTablesEveryKeyword) {
  std::ifstream in(std::string(POSTRIX_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md";
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const ConfigKeyword& k : ProgramConfigKeywords()) {
    EXPECT_NE(readme.find("| `" + std::string(k.key) + "` |"), std::string::npos) << k.key;
  }
}

}  // namespace
}  // namespace postrix
