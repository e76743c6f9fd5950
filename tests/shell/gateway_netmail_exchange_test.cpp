// Which netmail the gateway sends, through whole exchanges: netmail for another FidoNet node
// stays as it is; a netmail for the gateway without an e-mail address is kept, told about once,
// and goes out once the address book has the address; recipients given the gateway way (a To
// line at the top of the text, a To kludge) are sent to, with and without an address book.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "shell/mail_exchange.h"
#include "testkit/gateway_folder.h"

namespace postrix {
namespace {

using testkit::GatewayFolder;

// A netmail as GoldED writes it: to `to` at net/node (zone 2), the kludges and text lines.
std::string Netmail(const std::string& to, int net, int node, const std::vector<std::string>& body,
                    const std::string& subject = "Hello") {
  MsgHeader h;
  h.fromUserName = std::string("Ivan Petrov") + std::string(25, '\0');
  h.toUserName = to + std::string(36 - to.size(), '\0');
  h.subject = subject + std::string(72 - subject.size(), '\0');
  h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
  h.destZone = 2;
  h.destNet = static_cast<std::int16_t>(net);
  h.destNode = static_cast<std::int16_t>(node);
  h.attribute = kAttrLocal | kAttrPrivate;
  std::string bytes = EncodeMsgHeader(h);
  for (const std::string& line : body) bytes += line + "\r";
  return bytes + "--- GoldED+/LNX 1.1.5\r * Origin: Home (2:5020/4441.12)\r" + '\0';
}

// The mails the stand-in client sent, as their envelope's recipient lines, sorted.
std::vector<std::string> SentTo(const GatewayFolder& g) {
  std::vector<std::string> to;
  for (const std::string& name : g.Names("server")) {
    if (!name.ends_with(".wrk")) continue;
    const std::string envelope = g.dir.Read("server/" + name);
    std::size_t start = 0;
    for (int line = 1; start < envelope.size(); ++line) {
      const std::size_t end = envelope.find("\r\n", start);
      if (line >= 3) to.push_back(envelope.substr(start, end - start));
      start = end == std::string::npos ? envelope.size() : end + 2;
    }
  }
  std::sort(to.begin(), to.end());
  return to;
}

// The notice netmails in the netmail folder: the subjects of messages from POSTRIX.
std::vector<std::string> Notices(const GatewayFolder& g) {
  std::vector<std::string> subjects;
  for (const std::string& name : g.Names("gate/netmail")) {
    const MsgHeader h = DecodeMsgHeader(g.dir.Read("gate/netmail/" + name));
    if (MsgFieldText(h.fromUserName) == "POSTRIX") subjects.push_back(MsgFieldText(h.subject));
  }
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}

TEST(GatewayNetmailExchange, NetmailForAnotherFidoNetNodeStaysByteForByte) {
  GatewayFolder g;
  const std::string fido = Netmail("Vasya Pupkin", 5020, 100,
                                   {"\x01INTL 2:5020/100 2:5020/4441",
                                    "\x01"
                                    "FMPT 12",
                                    "\x01MSGID: 2:5020/4441.12 1a2b3c4d", "Hello Vasya"});
  g.dir.Write("gate/netmail/1.msg", fido);
  g.Outgoing("2.msg", "To Sergey");  // an address-book name: e-mail
  RunMailExchange(g.p);
  RunMailExchange(g.p);
  EXPECT_EQ(g.dir.Read("gate/netmail/1.msg"), fido) << g.console.teletype();
  EXPECT_EQ(SentTo(g), std::vector<std::string>{"sergey@example.net"});
  EXPECT_EQ(g.Names("gate/sent").size(), 1u);
  EXPECT_EQ(g.console.teletype().find("1.MSG"), std::string::npos) << g.console.teletype();
  EXPECT_TRUE(Notices(g).empty());
}

TEST(GatewayNetmailExchange, NoAddressIsToldOnceAndSentWhenTheBookHasIt) {
  GatewayFolder g;
  // To the gateway's own address, and to no address at all.
  const std::string toGate = Netmail("Vasya Pupkin", 5020, 4441, {"Hello Vasya"}, "Party");
  const std::string toNone = Netmail("Olga", 0, 0, {"Hello Olga"}, "Tea");
  g.dir.Write("gate/netmail/1.msg", toGate);
  g.dir.Write("gate/netmail/2.msg", toNone);
  for (int run = 0; run < 3; ++run) {
    RunMailExchange(g.p);
    EXPECT_TRUE(g.Names("server").empty()) << "run " << run;
    EXPECT_EQ(g.dir.Read("gate/netmail/1.msg"), toGate) << "run " << run;
    EXPECT_EQ(g.dir.Read("gate/netmail/2.msg"), toNone) << "run " << run;
  }
  EXPECT_EQ(Notices(g), (std::vector<std::string>{"Not sent: no e-mail address for Olga",
                                                  "Not sent: no e-mail address for Vasya Pupkin"}));
  const std::string& screen = g.console.teletype();
  EXPECT_NE(screen.find("Convert 1.MSG... Failed: no e-mail address for \"Vasya Pupkin\""),
            std::string::npos)
      << screen;
  EXPECT_NE(g.dir.Read("gate/postrix.log").find("Failed: no e-mail address for \"Olga\""),
            std::string::npos);
  // The notice names the recipient and how to add them.
  const std::vector<std::string> names = g.Names("gate/netmail");
  std::string notice;
  for (const std::string& name : names) {
    const std::string bytes = g.dir.Read("gate/netmail/" + name);
    if (bytes.find("Vasya Pupkin <name@example.org>") != std::string::npos) notice = bytes;
  }
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(DecodeMsgHeader(notice).attribute & kAttrLocal, 0) << "a notice is never sent";
  EXPECT_NE(notice.find("address book"), std::string::npos);

  // The user adds Vasya: his netmail goes out, Olga's stays, and nobody is told again.
  g.dir.Write(
      "gate/work/address.lst",
      "Sergey Ivanov <sergey@example.net> 2:5020/77\r\nVasya Pupkin <vasya@example.ru>\r\n");
  RunMailExchange(g.p);
  EXPECT_EQ(SentTo(g), std::vector<std::string>{"vasya@example.ru"});
  EXPECT_FALSE(g.dir.Exists("gate/netmail/1.msg"));
  EXPECT_EQ(g.dir.Read("gate/netmail/2.msg"), toNone);
  EXPECT_EQ(Notices(g).size(), 2u);
}

// The gateway way of GoldED+ and other editors: the netmail to the gate's name, the address in
// a To line at the top of the text or in a To kludge, with and without an address book.
TEST(GatewayNetmailExchange, RecipientsGivenTheGatewayWayAreSentTo) {
  for (const bool book : {true, false}) {
    SCOPED_TRACE(book ? "with an address book" : "without an address book");
    GatewayFolder g;
    if (!book) std::filesystem::remove(g.dir.Host("gate/work/address.lst"));
    g.dir.Write("gate/netmail/1.msg",
                Netmail("UUCP", 5020, 4441,
                        {"To: olga@example.ru", "Cc: Petr <petr@example.ru>", "", "Hello Olga"}));
    g.dir.Write("gate/netmail/2.msg", Netmail("Gate Email-Fido", 5020, 4441,
                                              {"\x01To: Boris <boris@example.ru>", "Hello Boris"}));
    RunMailExchange(g.p);
    EXPECT_EQ(SentTo(g),
              (std::vector<std::string>{"boris@example.ru", "olga@example.ru", "petr@example.ru"}));
    EXPECT_EQ(g.Names("gate/sent").size(), 2u) << g.console.teletype();
    for (const std::string& name : g.Names("server")) {
      if (!name.ends_with(".txt")) continue;
      const std::string mail = g.dir.Read("server/" + name);
      EXPECT_EQ(mail.find("UUCP"), std::string::npos) << mail;
      // The address lines are in the header only, not in the text.
      const std::size_t olga = mail.find("olga@example.ru");
      EXPECT_EQ(mail.find("olga@example.ru", olga + 1), std::string::npos) << mail;
      EXPECT_EQ(mail.find("Cc: Petr"), std::string::npos) << mail;
    }
  }
}

}  // namespace
}  // namespace postrix
