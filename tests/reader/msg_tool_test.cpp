// The real postrix-msg in a demo program folder: what each verb does to the netmail folder,
// the refused requests and the wrong command lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "msg_folder.h"
#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "reader/message_text.h"
#include "testkit/cp866_text.h"

namespace postrix::reader_test {
namespace {

using testkit::Cp866;

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Written in UTF-8, stored in code page 866, shown in UTF-8 again; what code page 866 lacks
// is replaced and listed; list and show agree; a second message gets the next number.
TEST(MsgTool, WriteListShow) {
  MsgFolder f;
  ProcessResult w = f.Msg({"write", "--to", "Sergey Ivanov", "--subject", "Отчёт №5"},
                          "Привет, Сергей!\n╔══╗ box ║\n«quoted» — dash\n\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;
  EXPECT_EQ(w.out,
            "Message 1 written to netmail\\1.msg; it goes out with the next mail exchange.\n");
  EXPECT_EQ(w.err, "postrix-msg: not in code page 866, replaced: « » —\n");
  ASSERT_EQ(f.Names("netmail"), std::vector<std::string>{"1.msg"});
  const std::string stored = f.dir.Read("netmail/1.msg");
  EXPECT_NE(
      stored.find(Cp866("\r\nПривет, Сергей!\r\n╔══╗ box ║\r\n\"quoted\" - dash\r\n\r\n--- ")),
      std::string::npos)
      << Cp866ToUtf8(stored);
  const MsgHeader h = DecodeMsgHeader(stored);
  EXPECT_EQ(MsgFieldText(h.subject), Cp866("Отчёт №5"));
  EXPECT_EQ(MsgFieldText(h.toUserName), "Sergey Ivanov");
  EXPECT_EQ(MsgFieldText(h.fromUserName), "Ivan Petrov");
  EXPECT_EQ(h.attribute, kAttrLocal | kAttrPrivate);

  ProcessResult list = f.Msg({"list"}, "", {{"COLUMNS", "80"}});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_TRUE(list.out.starts_with("1 > P ")) << list.out;
  EXPECT_NE(list.out.find("Ivan Petrov      Sergey Ivanov    Отчёт №5\n"), std::string::npos)
      << list.out;

  ProcessResult show = f.Msg({"show", "1"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_NE(show.out.find("From:    Ivan Petrov (2:5020/4441.12)\n"
                          "To:      Sergey Ivanov (2:5020/4441)\n"
                          "Subject: Отчёт №5\n"),
            std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("\n\nПривет, Сергей!\n╔══╗ box ║\n\"quoted\" - dash\n\n--- POSTRIX-msg"),
            std::string::npos)
      << show.out;
  EXPECT_EQ(show.out.find("MSGID"), std::string::npos) << "kludges hidden";
  ProcessResult kludges = f.Msg({"show", "1", "--kludges"});
  EXPECT_NE(kludges.out.find("\n@MSGID: 2:5020/4441.12 "), std::string::npos) << kludges.out;
  EXPECT_EQ(f.Msg({"show", "1", "--raw"}).out, stored);
  ProcessResult koi = f.Msg({"--charset", "KOI8-R", "show", "1"});
  EXPECT_NE(koi.out.find("\xf0\xd2\xc9\xd7\xc5\xd4"), std::string::npos) << "Привет in KOI8-R";

  ASSERT_EQ(f.Msg({"write", "--to", "robot@example.net", "--subject", "two"}, "2\n").exit_code, 0);
  EXPECT_EQ(f.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_NE(f.dir.Read("netmail/2.msg").find("\x01To: robot@example.net\r\n"), std::string::npos);
}

// Showing a received message counts it as read; --peek does not; mark undoes and redoes it.
TEST(MsgTool, ReadMarksOfReceivedMessages) {
  MsgFolder f;
  f.Received("1.msg", "First", {"one"});
  f.Received("2.msg", "Second", {"two"});
  ProcessResult fresh = f.Msg({"list", "--new"});
  EXPECT_EQ(Lines(fresh.out), 2u) << fresh.out;
  EXPECT_TRUE(fresh.out.starts_with("1 *RP") || fresh.out.starts_with("1 * P")) << fresh.out;

  ASSERT_EQ(f.Msg({"show", "1", "--peek"}).exit_code, 0);
  EXPECT_EQ(f.Header("1.msg").timesRead, 0);
  const std::string body = f.dir.Read("netmail/1.msg").substr(kMsgHeaderSize);
  ASSERT_EQ(f.Msg({"show", "1"}).exit_code, 0);
  EXPECT_EQ(f.Header("1.msg").timesRead, 1);
  EXPECT_EQ(f.Header("1.msg").attribute, kImportedAttributes);
  EXPECT_EQ(f.dir.Read("netmail/1.msg").substr(kMsgHeaderSize), body) << "only the header changes";
  EXPECT_TRUE(f.Msg({"list", "--new"}).out.starts_with("2 ")) << "only 2 is new";
  EXPECT_TRUE(f.Msg({"list"}).out.starts_with("1 R P")) << f.Msg({"list"}).out;

  ASSERT_EQ(f.Msg({"mark", "1", "--unread"}).exit_code, 0);
  EXPECT_EQ(f.Header("1.msg").timesRead, 0);
  ASSERT_EQ(f.Msg({"mark", "2", "--read"}).exit_code, 0);
  EXPECT_EQ(f.Header("2.msg").timesRead, 1);
  ASSERT_EQ(f.Msg({"mark", "2", "--send"}).exit_code, 0);
  EXPECT_EQ(f.Header("2.msg").attribute & kAttrLocal, kAttrLocal);
  ASSERT_EQ(f.Msg({"delete", "2"}).exit_code, 0);
  EXPECT_EQ(f.Names("netmail"), std::vector<std::string>{"1.msg"});

  ProcessResult json = f.Msg({"list", "--json"});
  ASSERT_EQ(json.exit_code, 0);
  ProcessResult parsed = RunProcess(
      {"/usr/bin/python3", "-c",
       "import json,sys; m=json.load(sys.stdin); print(len(m), m[0]['number'], m[0]['subject'], "
       "m[0]['new'], m[0]['received'], m[0]['toSend'])"},
      10s, json.out);
  EXPECT_EQ(parsed.out, "1 1 First True True False\n") << json.out << parsed.err;
}

// An answer: to the sender's e-mail address from the address book, "Re: " once, the original
// quoted with the sender's initials, threaded by REPLY; the user's text after the quote.
TEST(MsgTool, ReplyQuotesAndThreads) {
  MsgFolder f;
  f.Received("3.msg", "Re: Plans", {"Hello Ivan,", "", "see you."});
  ProcessResult r = f.Msg({"reply", "3"}, "Fine!\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(f.Names("netmail"), (std::vector<std::string>{"3.msg", "4.msg"}));
  const std::string reply = f.dir.Read("netmail/4.msg");
  const MsgHeader h = DecodeMsgHeader(reply);
  EXPECT_EQ(MsgFieldText(h.toUserName), "sergey@example.org");
  EXPECT_EQ(MsgFieldText(h.subject), "Re: Plans");
  EXPECT_EQ(h.replyTo, 3);
  EXPECT_NE(reply.find("\r\n\x01REPLY: 2:5020/4441.1 1a2b3c4d\r\n"), std::string::npos);
  EXPECT_NE(reply.find("\r\nIn a message of 05 Aug 02, Sergey Ivanov (2:5020/4441) wrote:\r\n"
                       "\r\n SI> Hello Ivan,\r\n\r\n SI> see you.\r\n\r\nFine!\r\n"),
            std::string::npos)
      << reply;
  ProcessResult again = f.Msg({"reply", "4", "--force"}, "x\n");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(MsgFieldText(f.Header("5.msg").subject), "Re: Plans");
}

// Netmail to a FidoNet node, written and answered: addressed to the node (for the point's
// FidoNet mailer), without the gateway's To kludge; an answer to netmail from a node goes
// back to that node.
TEST(MsgTool, FidoNetNetmail) {
  MsgFolder f;
  ProcessResult w =
      f.Msg({"write", "--to", "Vasya Pupkin", "--address", "2:5030/1234.7", "--subject", "Привет"},
            "Hello, Vasya!\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;
  EXPECT_EQ(w.out,
            "Message 1 written to netmail\\1.msg for 2:5030/1234.7; your FidoNet mailer "
            "sends it.\n");
  const std::string written = f.dir.Read("netmail/1.msg");
  const MsgHeader h = DecodeMsgHeader(written);
  EXPECT_EQ(MsgFieldText(h.toUserName), "Vasya Pupkin");
  EXPECT_EQ(h.destNet, 5030);
  EXPECT_EQ(h.destNode, 1234);
  EXPECT_EQ(h.attribute & kAttrLocal, kAttrLocal);
  EXPECT_NE(written.find("\x01INTL 2:5030/1234 2:5020/4441\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\n\x01TOPT 7\r\n"), std::string::npos);
  EXPECT_EQ(written.find("\x01To:"), std::string::npos);

  // Received from that node: the answer goes back there, threaded.
  MsgHeader r;
  r.fromUserName = std::string("Vasya Pupkin") + std::string(36, '\0');
  r.toUserName = std::string("Ivan Petrov") + std::string(36, '\0');
  r.subject = std::string("Re: Hi") + std::string(72, '\0');
  r.dateTime = std::string("05 Aug 02  12:34:56") + '\0';
  r.origNet = 5030;
  r.origNode = 1234;
  r.destNet = 5020;
  r.destNode = 4441;
  f.dir.Write("netmail/2.msg", EncodeMsgHeader(r) +
                                   "\x01INTL 2:5020/4441 2:5030/1234\r\n\x01"
                                   "FMPT 7\r\n\x01TOPT 12\r\n\x01MSGID: 2:5030/1234.7 "
                                   "55667788\r\nFine.\r\n");
  ProcessResult answer = f.Msg({"reply", "2"}, "Good.\n");
  ASSERT_EQ(answer.exit_code, 0) << answer.err;
  const std::string reply = f.dir.Read("netmail/3.msg");
  EXPECT_EQ(MsgFieldText(DecodeMsgHeader(reply).toUserName), "Vasya Pupkin");
  EXPECT_EQ(DecodeMsgHeader(reply).destNet, 5030);
  EXPECT_NE(reply.find("\x01INTL 2:5030/1234 2:5020/4441\r\n"), std::string::npos);
  EXPECT_NE(reply.find("\r\n\x01REPLY: 2:5030/1234.7 55667788\r\n"), std::string::npos);
  // Files go with netmail through the gateway only.
  ProcessResult files = f.Msg(
      {"write", "--to", "Vasya Pupkin", "--address", "2:5030/1234", "--attach", "postrix.cfg"},
      "x\n");
  EXPECT_EQ(files.exit_code, 2) << files.err;
  EXPECT_EQ(f.Names("netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

// A file attached the way GoldED attaches it: FileAttached and its path as the subject; a
// path that cannot stand in the subject makes a copy in FILES.
TEST(MsgTool, AttachedFiles) {
  MsgFolder f;
  f.dir.Write("report.txt", "data\n");
  f.dir.Write("outside dir/with blank.txt", "more\n");
  ProcessResult w = f.Msg({"write", "--to", "Mail Robot", "--attach", f.dir.Host("report.txt"),
                           "--attach", f.dir.Host("outside dir/with blank.txt")},
                          "files\n");
  ASSERT_EQ(w.exit_code, 0) << w.err;
  const MsgHeader h = f.Header("1.msg");
  EXPECT_EQ(h.attribute, kAttrLocal | kAttrPrivate | kAttrFileAttached);
  EXPECT_EQ(MsgFieldText(h.subject), "files\\report.txt files\\with_blank.txt")
      << "one path did not fit, so both are copies";
  ProcessResult one =
      f.Msg({"write", "--to", "Mail Robot", "--attach", f.dir.Host("report.txt")}, "in place\n");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(MsgFieldText(f.Header("2.msg").subject), "report.txt") << "the folder's own file";
  // A Cyrillic name is copied under its Latin letters, not as a row of "_".
  f.dir.Write("отчёт за Май.txt", "otchet\n");
  ProcessResult cyr =
      f.Msg({"write", "--to", "Mail Robot", "--attach", f.dir.Host("отчёт за Май.txt")}, "x\n");
  ASSERT_EQ(cyr.exit_code, 0) << cyr.err;
  EXPECT_EQ(MsgFieldText(f.Header("3.msg").subject), "files\\otcet_za_Mai.txt");
  EXPECT_EQ(f.dir.Read("files/otcet_za_Mai.txt"), "otchet\n");
}

// Requests that cannot be done: one line on standard error, status 1, nothing written.
TEST(MsgTool, RefusedRequests) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    const char* message;  // a part of the one line
    void (*prepare)(const MsgFolder&) = nullptr;
  } cases[] = {
      {"no such folder", {"-C", "/nonexistent/postrix", "list"}, "", "no such folder"},
      {"no program folder", {"-C", "/", "list"}, "", "no POSTRIX program folder"},
      {"postrix.cfg is a folder",
       {"list"},
       "",
       "no POSTRIX program folder",
       [](const MsgFolder& f) {
         std::filesystem::remove(f.dir.Host("postrix.cfg"));
         f.dir.MakeDir("postrix.cfg");
       }},
      {"netmail folder missing",
       {"list"},
       "",
       "the NETMAIL folder netmail\\ does not exist",
       [](const MsgFolder& f) { std::filesystem::remove_all(f.dir.Host("netmail")); }},
      {"no GoldED configuration",
       {"write", "--to", "Mail Robot", "--subject", "s"},
       "text\n",
       "has no USERNAME",
       [](const MsgFolder& f) { std::filesystem::remove(f.dir.Host("golded/golded.cfg")); }},
      {"show: no such message", {"show", "99"}, "", "no message 99 in netmail\\"},
      {"reply: no such message", {"reply", "99"}, "x\n", "no message 99 in netmail\\"},
      {"delete: no such message", {"delete", "99"}, "", "no message 99 in netmail\\"},
      {"mark: no such message", {"mark", "99", "--read"}, "", "no message 99 in netmail\\"},
      {"show: truncated message",
       {"show", "7"},
       "",
       "netmail\\7.msg cannot be read: shorter than a message header (100 of 190 bytes)",
       [](const MsgFolder& f) { f.dir.Write("netmail/7.msg", std::string(100, 'x')); }},
      {"reply: truncated message",
       {"reply", "7"},
       "x\n",
       "shorter than a message header",
       [](const MsgFolder& f) { f.dir.Write("netmail/7.msg", std::string(189, '\0')); }},
      {"unknown recipient",
       {"write", "--to", "Vasya Pupkin", "--subject", "s"},
       "text\n",
       "\"Vasya Pupkin\" is neither a name of the address book nor an e-mail address: add a line "
       "\"Vasya Pupkin <name@example.org>\" to work\\ADDRESS.LST"},
      {"FidoNet netmail to no address",
       {"write", "--to", "Vasya Pupkin", "--address", "5030", "--subject", "s"},
       "text\n",
       "\"5030\" is no FidoNet address"},
      {"FidoNet netmail to an e-mail address",
       {"write", "--to", "vasya@example.org", "--address", "2:5030/1234", "--subject", "s"},
       "text\n",
       "an e-mail address goes through the gateway: leave out --address"},
      {"FidoNet netmail to a name of the address book",
       {"write", "--to", "Sergey Ivanov", "--address", "2:5030/1234", "--subject", "s"},
       "text\n",
       "the gateway would send this netmail to sergey@example.org as e-mail; write without "
       "--address, or give --force"},
      {"recipient too long",
       {"write", "--to", "a.very.long.address.for.the.field@example.org", "--subject", "s"},
       "text\n",
       "longer than 35 characters"},
      {"empty text",
       {"write", "--to", "Mail Robot", "--subject", "s"},
       "\n  \n",
       "the text is empty"},
      {"attachment missing",
       {"write", "--to", "Mail Robot", "--attach", "/nonexistent/file.zip"},
       "text\n",
       "cannot attach /nonexistent/file.zip"},
      {"mark --unread of an outgoing message",
       {"mark", "5", "--unread"},
       "",
       "is no received message",
       [](const MsgFolder& f) {
         MsgHeader h;
         h.attribute = kAttrLocal;
         f.dir.Write("netmail/5.msg", EncodeMsgHeader(h) + "x\r\n");
       }},
      {"netmail folder not writable",
       {"write", "--to", "Mail Robot", "--subject", "s"},
       "text\n",
       "cannot write into ",
       [](const MsgFolder& f) {
         if (getuid() != 0) {
           std::filesystem::permissions(
               f.dir.Host("netmail"),
               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         } else {
           // Permissions do not stop root: a folder no program can write into.
           std::string cfg = f.dir.Read("postrix.cfg");
           cfg.replace(cfg.find("NETMAIL netmail"), 15, "NETMAIL \\proc\\self");
           f.dir.Write("postrix.cfg", cfg);
         }
       }},
  };
  for (const Case& c : cases) {
    MsgFolder f;
    if (c.prepare) c.prepare(f);
    const std::vector<std::string> before = f.Names("netmail");
    const std::vector<std::string> files = f.Names("files");
    ProcessResult r = f.Msg(c.args, c.input);
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << c.what << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with("postrix-msg: ")) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(f.Names("netmail"), before) << c.what << ": nothing written, nothing left behind";
    EXPECT_EQ(f.Names("files"), files) << c.what;
    std::error_code ec;
    std::filesystem::permissions(f.dir.Host("netmail"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
}

// Wrong command lines: the reason and where the usage is, status 2; --help on every verb.
TEST(MsgTool, UsageAndHelp) {
  MsgFolder f;
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{}, "no verb given"},
      {{"read"}, "unknown verb read"},
      {{"show"}, "give one message number"},
      {{"show", "abc"}, "not a message number: abc"},
      {{"show", "1", "2"}, "give one message number"},
      {{"show", "1", "--fast"}, "unknown option --fast"},
      {{"write", "--subject", "s"}, "--to is needed"},
      {{"write", "--to", "x@example.org"}, "--subject is needed"},
      {{"write", "--to"}, "--to needs a value"},
      {{"mark", "1"}, "give one of --read, --unread, --send"},
      {{"mark", "1", "--read", "--send"}, "give one of --read, --unread, --send"},
      {{"--charset", "EBCDIC", "list"},
       "unknown character set EBCDIC (UTF-8, KOI8-R, CP1251, CP866)"},
      {{"-C"}, "-C needs a value"},
  };
  for (const Case& c : cases) {
    ProcessResult r = f.Msg(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.reason;
    EXPECT_TRUE(r.err.starts_with(std::string("postrix-msg: ") + c.reason + "\nTry 'postrix-msg "))
        << r.err;
  }
  for (const char* verb : {"list", "show", "write", "reply", "delete", "mark", "browse"}) {
    ProcessResult r = f.Msg({verb, "--help"});
    EXPECT_EQ(r.exit_code, 0) << verb;
    EXPECT_TRUE(r.out.starts_with(std::string("usage: postrix-msg ") + verb)) << r.out;
  }
  EXPECT_TRUE(f.Msg({"--help"}).out.starts_with("usage: postrix-msg [-C DIR]"));
  EXPECT_TRUE(f.Names("netmail").empty());
}

// Without a terminal on standard input the text is read from it; with one the editor of
// $VISUAL/$EDITOR writes it, and an editor that fails writes nothing.
TEST(MsgTool, TextFromTheEditor) {
  if (!e2e::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  MsgFolder f;
  f.dir.Write("ed.sh", "#!/bin/sh\nprintf 'Edited text\\n' >> \"$1\"\n");
  f.dir.Write("bad.sh", "#!/bin/sh\nprintf 'half' >> \"$1\"; exit 1\n");
  std::filesystem::permissions(f.dir.Host("ed.sh"), std::filesystem::perms::owner_all);
  std::filesystem::permissions(f.dir.Host("bad.sh"), std::filesystem::perms::owner_all);
  for (const char* editor : {"bad.sh", "ed.sh"}) {
    e2e::TmuxOptions o;
    o.command = {"/bin/sh", "-c",
                 kBin + "/postrix-msg write --to 'Mail Robot' --subject ed; echo status=$?"};
    o.cwd = f.dir.path();
    o.env = {{"EDITOR", f.dir.Host(editor)}, {"VISUAL", ""}, {"LC_ALL", "C.UTF-8"}};
    e2e::TmuxSession tmux(o);
    ASSERT_TRUE(tmux.WaitForText("status=")) << editor;
    EXPECT_EQ(tmux.Capture().Contains("status=0"), std::string(editor) == "ed.sh")
        << tmux.Capture().Dump();
  }
  ASSERT_EQ(f.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_NE(f.dir.Read("netmail/1.msg").find("\r\nEdited text\r\n"), std::string::npos);
}

}  // namespace
}  // namespace postrix::reader_test
