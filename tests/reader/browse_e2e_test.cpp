// postrix-msg browse in a real terminal (tmux): the message list in the kit's look, reading a
// message, answering it, writing a new one with a name from the address book, deleting one.
#include <gtest/gtest.h>

#include "msg_folder.h"
#include "netmail/msg_header.h"
#include "testkit/cp866_text.h"

namespace postrix::reader_test {
namespace {

using e2e::PaneScreen;
using e2e::TmuxSession;
using testkit::Cp866;

class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    f_.Received("1.msg", Cp866("Новости"), {Cp866("Привет, Иван!"), "", Cp866("Как дела?")});
    ASSERT_EQ(
        f_.Msg({"write", "--to", "Sergey Ivanov", "--subject", "First one"}, "Hello\n").exit_code,
        0);
    e2e::TmuxOptions o;
    o.command = {kBin + "/postrix-msg", "browse"};
    o.cwd = f_.dir.path();
    o.env = {{"LC_ALL", "C.UTF-8"}};
    tmux_ = std::make_unique<TmuxSession>(o);
  }

  // Sends a key and waits for the screen it leads to; a key that arrived while the program
  // was still drawing is dropped as typed ahead, so it is sent again (only where a second
  // press cannot do more than the first).
  ::testing::AssertionResult Press(std::string_view key,
                                   const std::function<bool(const PaneScreen&)>& ready) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      tmux_->SendKeys({key});
      if (tmux_->WaitFor(ready, 3s)) return ::testing::AssertionSuccess();
    }
    return tmux_->WaitFor(ready, 1s);
  }
  ::testing::AssertionResult PressFor(std::string_view key, std::string_view text) {
    return Press(key, [text](const PaneScreen& s) { return s.Contains(text); });
  }
  // Types text one character at a time, each once it has shown up in row `row` from `col`.
  ::testing::AssertionResult Type(const std::string& text, int row, int col) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::string typed = text.substr(0, i + 1);
      tmux_->SendText(text.substr(i, 1));
      auto shown = [&](const PaneScreen& s) { return s.Text(row, col, typed.size()) == typed; };
      if (!tmux_->WaitFor(shown, 3s)) {
        tmux_->SendText(text.substr(i, 1));
        if (auto r = tmux_->WaitFor(shown, 3s); !r) return r;
      }
    }
    return ::testing::AssertionSuccess();
  }

  MsgFolder f_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(Browse, ListReadReplyNewDelete) {
  ASSERT_TRUE(tmux_->WaitForText("POSTRIX: Netmail netmail\\  2 messages, 1 new"));
  PaneScreen s = tmux_->Capture();
  // The kit's look: title bar, blue desktop, the list window, its key bar.
  EXPECT_EQ(s.At(1, 60).PcAttr(), 0x30);
  EXPECT_EQ(s.At(15, 1).PcAttr(), 0x10);
  const std::vector<std::string> window = {
      "   ╔═══════════════════════════════ Netmail ══════════════════════════════╗",
      "   ║                             [VELMORA] v.2.72                         ║",
      "   ║           Support: postrix@gate.fidonet.example 2:5020/4441          ║",
      "   ╟──────────────────────────────────────────────────────────────────────╢",
      "   ║  1 * P 05 Aug 02 Sergey Ivano Ivan Petrov  Новости                   ↑",
      "   ║  2 > P 02 Jan 27 Ivan Petrov  Sergey Ivano First one                 ↓",
      "   ╚══════════════════════════════════════════════════════════════════════╝",
  };
  for (int row = 3; row <= 9; ++row) {
    // The date of the message just written is today's.
    std::string shown = s.Row(row);
    if (row == 8) shown.replace(shown.find(" P ") + 3, 9, "02 Jan 27");
    EXPECT_EQ(shown, window[row - 3]) << s.Dump();
  }
  EXPECT_EQ(s.RowAttrs(7, 4, 4), "30300707") << "frame, then the bar";
  EXPECT_EQ(s.RowAttrs(4, 33, 2), "3838") << "the banner";
  EXPECT_EQ(s.At(3, 4).PcAttr(), 0x30);
  EXPECT_EQ(s.Row(25),
            "1Help   2       3Read   4Reply  5New    6       7Search 8Delete 9       10Quit");
  EXPECT_EQ(s.RowAttrs(25, 1, 8), "0730303030303007");
  EXPECT_EQ(s.Text(7, 6, 12), " 1 * P 05 Au") << s.Dump();
  EXPECT_EQ(s.Text(8, 6, 12), " 2 > P 02 Ja") << s.Dump();
  EXPECT_EQ(s.At(7, 6).PcAttr(), 0x07) << "the bar on the new message";
  EXPECT_NE(s.Row(7).find("Sergey Ivano Ivan Petrov  Новости"), std::string::npos) << s.Dump();

  // Enter reads it in the viewer; back in the list it is read.
  ASSERT_TRUE(PressFor("Enter", "View: 1.MSG"));
  EXPECT_TRUE(tmux_->Capture().Contains("Привет, Иван!"));
  // The viewer's keys at the bottom, not the list's (Read, Reply ... do nothing there).
  const std::string plainBar =
      "1Help   2       3       4       5       6       7Search 8       9       10Quit";
  EXPECT_EQ(tmux_->Capture().Row(25), plainBar);
  EXPECT_TRUE(tmux_->Capture().Contains("Subject: Новости"));
  ASSERT_TRUE(PressFor("F10", "2 messages, 0 new"));
  EXPECT_EQ(tmux_->Capture().Text(7, 6, 6), " 1 R P");
  EXPECT_EQ(f_.Header("1.msg").timesRead, 1);

  // R answers it: the editor opens on the quote; then the form, then the message is written.
  ASSERT_TRUE(PressFor("r", "Edit: message-"));
  EXPECT_EQ(tmux_->Capture().Row(25), plainBar);
  EXPECT_EQ(tmux_->Capture().Row(2),
            "In a message of 05 Aug 02, Sergey Ivanov (2:5020/4441) wrote:");
  EXPECT_EQ(tmux_->Capture().Row(4), " SI> Привет, Иван!");
  ASSERT_TRUE(Type("Ok ", 2, 1));
  ASSERT_TRUE(PressFor("F10", "You've made changes since the last save."));
  ASSERT_TRUE(PressFor("Enter", "Subject: Re: Новости"));
  EXPECT_TRUE(tmux_->Capture().Contains("To:      sergey@example.org"));
  ASSERT_TRUE(PressFor("Enter", "Message 3 is written"));
  ASSERT_TRUE(PressFor("Enter", "3 messages, 0 new"));
  const std::string reply = f_.dir.Read("netmail/3.msg");
  EXPECT_EQ(MsgFieldText(DecodeMsgHeader(reply).toUserName), "sergey@example.org");
  EXPECT_NE(reply.find("\x01REPLY: 2:5020/4441.1 1a2b3c4d\r\n"), std::string::npos);
  EXPECT_NE(reply.find("\r\nOk In a message of"), std::string::npos) << reply;

  // N writes a new one: the editor, then the form with the address book's names under F2.
  ASSERT_TRUE(PressFor("n", "Edit: message-"));
  ASSERT_TRUE(Type("Hi", 2, 1));
  ASSERT_TRUE(PressFor("F10", "You've made changes since the last save."));
  ASSERT_TRUE(PressFor("Enter", "F2 Address book"));
  ASSERT_TRUE(PressFor("F2", "Mail Robot"));
  ASSERT_TRUE(Press("Down", [](const PaneScreen& s) {
    auto at = s.Find("Mail Robot");
    return at && s.At(at->first, at->second).PcAttr() == 0x07;
  }));
  ASSERT_TRUE(PressFor("Enter", "To:      Mail Robot"));
  ASSERT_TRUE(Type("Test", 11, 18));
  ASSERT_TRUE(PressFor("Enter", "Message 4 is written"));
  ASSERT_TRUE(PressFor("Enter", "4 messages, 0 new"));
  const MsgHeader fresh = f_.Header("4.msg");
  EXPECT_EQ(MsgFieldText(fresh.toUserName), "Mail Robot");
  EXPECT_EQ(MsgFieldText(fresh.subject), "Test");
  EXPECT_EQ(fresh.attribute, kAttrLocal | kAttrPrivate);

  // Del asks first; Cancel keeps the message, Delete removes it.
  ASSERT_TRUE(Press("Down", [](const PaneScreen& s) { return s.At(8, 6).PcAttr() == 0x07; }));
  ASSERT_TRUE(Press("Down", [](const PaneScreen& s) { return s.At(9, 6).PcAttr() == 0x07; }));
  ASSERT_TRUE(PressFor("DC", "Delete message 3 \"Re: Новости\"?"));
  ASSERT_TRUE(PressFor("Escape", "4 messages"));
  EXPECT_TRUE(f_.dir.Exists("netmail/3.msg"));
  ASSERT_TRUE(PressFor("DC", "Delete message 3"));
  ASSERT_TRUE(PressFor("Enter", "3 messages"));
  EXPECT_FALSE(f_.dir.Exists("netmail/3.msg"));

  tmux_->SendKeys({"F10"});
  ASSERT_TRUE(tmux_->WaitForExit());
  EXPECT_EQ(tmux_->ExitStatus(), 0);
}

// The demo folder's GoldED (main menu item 1) is the reader: it opens on the netmail and F10
// goes back to the main menu.
TEST_F(Browse, TheDemoGoldedIsTheReader) {
  tmux_.reset();
  e2e::TmuxOptions o;
  o.command = {kBin + "/postrix"};
  o.cwd = f_.dir.path();
  o.env = {{"LC_ALL", "C.UTF-8"}};
  tmux_ = std::make_unique<TmuxSession>(o);
  auto menu = [](const PaneScreen& s) {
    return s.Contains("POSTRIX: Main menu") && s.At(8, 13).PcAttr() == 0x07;
  };
  ASSERT_TRUE(tmux_->WaitFor(menu));
  ASSERT_TRUE(PressFor("Enter", "POSTRIX: Netmail netmail\\  2 messages, 1 new"));
  ASSERT_TRUE(PressFor("Enter", "View: 1.MSG"));
  ASSERT_TRUE(PressFor("F10", "2 messages, 0 new"));
  ASSERT_TRUE(Press("F10", menu));
  tmux_->SendKeys({"F10"});
  ASSERT_TRUE(tmux_->WaitForExit());
  EXPECT_EQ(tmux_->ExitStatus(), 0);
}

}  // namespace
}  // namespace postrix::reader_test
