#include "platform/terminal_teletype.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/virtual_console.h"

namespace postrix {
namespace {

// The console's teletype writes traced as a console without a terminal traces them.
class PlainConsole : public VirtualConsole {
 public:
  std::string printed;
  void Finish() { printed += text_.Flush(); }

 protected:
  void OnTeletype(std::string_view text) override {
    printed += text_.Feed(text, CursorRow(), CursorCol());
  }

 private:
  TeletypeText text_;
};

TEST(TeletypeText, LinesComeOutAsPlainUtf8) {
  PlainConsole con;
  con.ClearScreen();
  con.WriteLine("Scanning outgoing mail");
  con.WriteLine("\x8f\xe0\xa8\xa2\xa5\xe2, \x01 kludge");  // "Привет", SOH
  con.WriteLine("trailing blanks   ");
  EXPECT_EQ(con.printed, "Scanning outgoing mail\nПривет, ☺ kludge\ntrailing blanks\n");
}

TEST(TeletypeText, CountdownRewrittenInPlacePrintsOnceInItsLastState) {
  PlainConsole con;
  con.ClearScreen();
  con.Write("Connection to ISP after");
  for (int n = 3; n >= 0; --n) {
    con.SetCursor(con.CursorRow(), 24);
    con.Write(" " + std::to_string(n) + " ");
    con.Write("sec ");
  }
  con.Write("\r\n\r\n");
  con.Write("Retry (1) at 9 sec \rRetry (1) at 0 sec \r\n");
  EXPECT_EQ(con.printed, "Connection to ISP after 0 sec\n\nRetry (1) at 0 sec\n");
}

TEST(TeletypeText, LineEndsAndEdits) {
  struct Case {
    const char* what;
    std::function<void(PlainConsole&)> write;
    std::string printed;
  } cases[] = {
      {"unfinished line is printed at the end",
       [](PlainConsole& c) { c.Write("Delivery warning: 00000001.TXT"); },
       "Delivery warning: 00000001.TXT\n"},
      {"BS steps back, BEL is dropped", [](PlainConsole& c) { c.Write("ab\bc\a\r\n"); }, "ac\n"},
      {"the cursor moved to another row finishes the line",
       [](PlainConsole& c) {
         c.Write("abc");
         c.SetCursor(10, 1);
         c.Write("def\r\n");
       },
       "abc\ndef\n"},
      {"a line longer than the screen wraps as on the screen",
       [](PlainConsole& c) { c.Write(std::string(85, 'x')); },
       std::string(80, 'x') + "\n" + std::string(5, 'x') + "\n"},
      {"LF alone keeps the column, as on the screen",
       [](PlainConsole& c) { c.Write("ab\ncd\r\n"); }, "ab\n  cd\n"},
      {"lines go on past the bottom row (the screen scrolls)",
       [](PlainConsole& c) {
         for (int i = 0; i < 30; ++i) c.WriteLine(std::to_string(i));
       },
       [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += std::to_string(i) + "\n";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlainConsole con;
    con.ClearScreen();
    c.write(con);
    con.Finish();
    EXPECT_EQ(con.printed, c.printed);
  }
}

}  // namespace
}  // namespace postrix
