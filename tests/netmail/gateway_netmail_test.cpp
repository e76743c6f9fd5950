// Which outgoing netmail is the gateway's: by its recipient, its address lines and kludges,
// and its destination address against GateAddress (2:5020/4441 unless a row says otherwise).
#include "netmail/gateway_netmail.h"

#include <gtest/gtest.h>

#include "testkit/test_program.h"

namespace postrix {
namespace {

TEST(ClassifyOutgoing, ByRecipientAndDestination) {
  const struct {
    const char* note;
    std::string to;
    int zone, net, node, point;
    std::vector<std::string> body;
    OutgoingKind kind;
  } cases[] = {
      {"a name at another node", "Vasya Pupkin", 2, 5020, 100, 0, {"Hi"}, OutgoingKind::kFidoNet},
      {"a name at the gateway", "Vasya Pupkin", 2, 5020, 4441, 0, {"Hi"}, OutgoingKind::kNoAddress},
      {"a name at no address", "Vasya Pupkin", 0, 0, 0, 0, {"Hi"}, OutgoingKind::kNoAddress},
      {"the gateway's node in another zone (INTL)",
       "Vasya",
       0,
       5020,
       4441,
       0,
       {"\x01INTL 1:5020/4441 2:5020/4441", "Hi"},
       OutgoingKind::kFidoNet},
      {"a point of the gateway's node (TOPT)",
       "Vasya",
       2,
       5020,
       4441,
       0,
       {"\x01TOPT 3", "Hi"},
       OutgoingKind::kFidoNet},
      {"an e-mail address anywhere",
       "ivan@example.ru",
       2,
       5020,
       100,
       0,
       {"Hi"},
       OutgoingKind::kEmail},
      {"an address-book name anywhere",
       "Sergey Ivanov",
       2,
       5020,
       77,
       0,
       {"Hi"},
       OutgoingKind::kEmail},
      {"a book name in UTF-8 (CHRS)",
       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
       0,
       0,
       0,
       0,
       {"\x01"
        "CHRS: UTF-8 4",
        "Hi"},
       OutgoingKind::kEmail},
      {"a To line at the top of the text",
       "UUCP",
       2,
       5020,
       4441,
       0,
       {"\x01MSGID: 2:5020/4441.12 1", "To: ivan@example.ru", "Hi"},
       OutgoingKind::kEmail},
      {"a To line lower down is text",
       "UUCP",
       2,
       5020,
       4441,
       0,
       {"Hi", "To: ivan@example.ru"},
       OutgoingKind::kNoAddress},
      {"a To kludge",
       "Gate Email-Fido",
       2,
       5020,
       4441,
       0,
       {"\x01To: <ivan@example.ru>", "Hi"},
       OutgoingKind::kEmail},
      {"a To kludge without an address",
       "UUCP",
       2,
       5020,
       4441,
       0,
       {"\x01To: Ivan", "Hi"},
       OutgoingKind::kNoAddress},
  };
  testkit::TestProgram t;
  t.p.AddressList = {"Sergey Ivanov <sergey@example.net> 2:5020/77",
                     "\x88\xA2\xA0\xAD <ivan@example.ru>"};  // Иван in code page 866
  for (const auto& c : cases) {
    MsgHeader h;
    h.toUserName = c.to + std::string(36 - c.to.size(), '\0');
    h.destZone = static_cast<std::int16_t>(c.zone);
    h.destNet = static_cast<std::int16_t>(c.net);
    h.destNode = static_cast<std::int16_t>(c.node);
    h.destPoint = static_cast<std::int16_t>(c.point);
    h.attribute = kAttrLocal;
    EXPECT_EQ(ClassifyOutgoing(t.p, h, c.body), c.kind) << c.note;
    EXPECT_EQ(ClassifyOutgoing(t.p, NameLookup(t.p.AddressList), h, c.body), c.kind) << c.note;
  }
}

// The scan's look-up by name gives LookUpAddress's answer for every name: the first entry that
// holds the name (Latin letters without case) and an address in angle brackets.
TEST(NameLookup, AnswersAsLookUpAddress) {
  const std::vector<std::string> book = {
      "",
      "; a comment line",
      "Sergey Ivanov sergey@example.org",  // holds the name, no brackets: the next one answers
      "Sergey Ivanov <sergey@example.org> 2:5020/4441.1",
      "Sergey Ivanov <second@example.org>",
      "Mail Robot <robot@example.net>",
      "abc",
      "def <def@example.net>",
      "\x88\xA2\xA0\xAD <ivan@example.ru>",  // Иван in code page 866
      "Half <open@example.net",
      "Last Entry <last@example.net>",
  };
  const std::vector<std::string> names = {
      "Sergey Ivanov",
      "SERGEY IVANOV",
      "sergey",
      "Ivanov <sergey",
      "Robot",
      "mail robot",
      "example",
      "Nobody",
      "",
      "Half",
      "Entry",
      "<last@example.net>",
      "CDEF",                  // the end of one entry and the next
      std::string("c\0d", 3),  // a NUL, which the look-up keeps between entries
      "\x88\xA2\xA0\xAD",      // Иван: other letters than Latin ones keep their case
      "\xA8\xA2\xA0\xAD",      // иван
  };
  const NameLookup lookup(book);
  for (const std::string& name : names) {
    EXPECT_EQ(lookup.Find(name), LookUpAddress(book, name)) << name;
  }
  EXPECT_EQ(lookup.Find("sergey ivanov"), "sergey@example.org");
  EXPECT_EQ(lookup.Find("Entry"), "last@example.net");
  EXPECT_EQ(lookup.Find("CDEF"), "") << "a name is looked for within one entry";
  EXPECT_EQ(lookup.Find("\x88\xA2\xA0\xAD"), "ivan@example.ru");
}

TEST(ParseAddressList, NamesQuotesAndCommas) {
  const std::vector<MailAddress> list = ParseAddressList(
      "Ivan <ivan@example.ru>, \"Petrov, P.\" <p@example.ru>,olga@example.ru, not an address");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Ivan");
  EXPECT_EQ(list[0].address, "ivan@example.ru");
  EXPECT_EQ(list[1].name, "Petrov, P.");
  EXPECT_EQ(list[1].address, "p@example.ru");
  EXPECT_EQ(list[2].name, "");
  EXPECT_EQ(list[2].address, "olga@example.ru");
}

}  // namespace
}  // namespace postrix
