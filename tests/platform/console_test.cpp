/*
 * Checks that teletype output wraps and scrolls on the screen of a VirtualConsole, and which of
 * its queued keys can be discarded.
 */
#include <gtest/gtest.h>

#include "platform/virtual_console.h"

namespace postrix {
namespace {

TEST(ConsoleTeletype, WritesWrapsAndScrollsInCurrentColours) {
  VirtualConsole con;
  con.SetColors(14, 1);
  con.ClearScreen();
  con.SetCursor(25, 79);
  con.Write("ab");  // 'b' ends row 25, so the screen scrolls
  EXPECT_EQ(con.Text(24, 79, 80), "ab");
  // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
  EXPECT_EQ(con.At(24, 79).attr, 0x1E);
  EXPECT_EQ(con.CursorRow(), 25);
  EXPECT_EQ(con.CursorCol(), 1);
  con.WriteLine("x");
  EXPECT_EQ(con.Text(24, 1, 1), "x");
  EXPECT_EQ(con.teletype(), "abx\r\n");
}

TEST(VirtualConsoleKeys, TypeAheadIsDiscardedScriptedKeysAreNot) {
  VirtualConsole con;
  con.PushChar('a');
  con.TypeAhead(Key{'z', 0, false});
  con.DiscardKeys();
  EXPECT_EQ(con.ReadKeyRaw().ch, 'a');
  EXPECT_THROW(con.ReadKeyRaw(), ScriptExhausted);
}

}  // namespace
}  // namespace postrix
