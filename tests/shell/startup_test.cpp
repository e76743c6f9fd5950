#include "shell/startup.h"

#include <gtest/gtest.h>

#include "exchange_fixture.h"
#include "platform/error.h"
#include "shell/exit_program.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;

TEST(CommandLine, UpperCasedWithoutLeadingBlanks) {
  EXPECT_EQ(NormalizeCommandLine("   auto debug"), "AUTO DEBUG");
  EXPECT_EQ(NormalizeCommandLine("Check \x8F\xE0\xA8"), "CHECK \x8F\xE0\xA8");  // cp866 kept
  EXPECT_EQ(NormalizeCommandLine(""), "");
}

TEST(CommandLine, UnattendedWords) {
  const std::pair<const char*, bool> cases[] = {
      {"AUTO", true},    {"CHECK", true}, {"AUTOMATIC", true}, {"AUTO CHECK", true},
      {"XCHECKX", true}, {"", false},     {"DEBUG", false},    {"AUT O", false},
  };
  for (auto [line, want] : cases) EXPECT_EQ(IsUnattended(line), want) << line;
}

TEST(ExitProgram, ExitScreenAndCleanUp) {
  TestProgram t;
  t.dir.Write("a.$$$", "x");
  t.dir.Write("B.$$$", "x");
  t.dir.Write("keep.txt", "x");
  t.dir.Write("work/message.tmp", "x");
  t.dir.Write("work/mime64.exe", "x");
  t.console.SetColors(14, 1);
  t.console.ClearScreen();
  try {
    ExitProgram(t.p);
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_EQ(t.console.RowText(1), std::string(6, ' ') + t.p.Banner + std::string(80 - 6 - 22, ' '));
  EXPECT_EQ(t.console.Text(2, 1, 49), t.p.ContactLine);
  std::string grey;
  for (int i = 0; i < 80; ++i) grey += "07";
  EXPECT_EQ(t.console.RowAttrs(1), grey);
  EXPECT_EQ(t.console.RowAttrs(2), grey);
  EXPECT_EQ(t.console.CursorRow(), 3);
  EXPECT_EQ(t.console.CursorCol(), 1);
  EXPECT_FALSE(t.dir.Exists("a.$$$"));
  EXPECT_FALSE(t.dir.Exists("B.$$$"));
  EXPECT_FALSE(t.dir.Exists("work/message.tmp"));
  EXPECT_TRUE(t.dir.Exists("keep.txt"));
  EXPECT_TRUE(t.dir.Exists("work/mime64.exe"));
}

TEST(ExitProgram, ContactLineLongerThanTheRowIsCut) {
  TestProgram t;
  t.p.ContactLine = std::string(80, 'c') + "next row";
  EXPECT_THROW(ExitProgram(t.p), ProcessExit);
  EXPECT_EQ(t.console.RowText(2), std::string(80, 'c'));
  EXPECT_EQ(t.console.RowText(3), std::string(80, ' '));
}

TEST(ExitProgram, NothingToCleanIsNoFailure) {
  TestProgram t;
  EXPECT_THROW(ExitProgram(t.p), ProcessExit);
  t.dir.MakeDir("work");
  EXPECT_THROW(ExitProgram(t.p), ProcessExit);
}

TEST(RunPostrix, UnattendedRunEndsOnTheExitScreen) {
  for (const char* tail : {"auto", "  Check", "AUTOMATIC"}) {
    testkit::ExchangeFolder t;
    try {
      RunPostrix(t.p, tail);
      FAIL() << tail;
    } catch (const ProcessExit& e) {
      EXPECT_EQ(e.status, 0) << tail;
    }
    EXPECT_EQ(t.runner.lines.empty(), std::string(tail).find("Check") != std::string::npos)
        << tail << ": one exchange, in check mode for CHECK";
    EXPECT_FALSE(t.console.CursorVisible());
    EXPECT_EQ(t.console.Text(1, 7, 28), t.p.Banner);
    EXPECT_EQ(t.console.KeysLeft(), 0u);
  }
}

TEST(RunPostrix, MainMenuWithoutTerminalSaysSoAndEnds) {
  TestProgram t;
  t.dir.Write("postrix.cfg", "");
  t.console.SetInteractive(false);
  try {
    RunPostrix(t.p, "");
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
  }
}

}  // namespace
}  // namespace postrix
