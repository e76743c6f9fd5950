// One bare mailbox or not: what may stand as the envelope's recipient and be learned from a
// sender. The refused rows are the forms a hostile sender uses to pick the recipients.
#include "netmail/mailbox.h"

#include <gtest/gtest.h>

#include <string>

namespace postrix {
namespace {

TEST(IsBareMailbox, Table) {
  struct Case {
    std::string text;
    bool mailbox;
  };
  const Case cases[] = {
      {"alice@example.org", true},
      {"Alice.Smith+fido@mail.example.org", true},
      {"o'neil@example.ie", true},
      {"user@localhost", true},
      {"a@[192.0.2.1]", true},
      {"a@[IPv6:2001:db8::1]", true},
      {"\"john.doe\"@example.org", true},
      {"\"a@b\"@example.org", true},
      {"\"a\\\"b\"@example.org", true},
      {std::string(64, 'a') + "@example.org", true},
      {std::string(65, 'a') + "@example.org", false},
      {"", false},
      {"alice", false},
      {"@example.org", false},
      {"alice@", false},
      {"alice@example.org carol@evil.example", false},
      {"dave@example.org,carol@evil.example", false},
      {"a@x> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y", false},
      {"<alice@example.org>", false},
      {"alice@example.org>", false},
      {" alice@example.org", false},
      {"alice@example.org\r\nRCPT TO:<c@y>", false},
      {"alice@exa\tmple.org", false},
      {"-oQ/tmp@evil.example", false},
      {"-alice@example.org", false},
      {"al\"ice@example.org", false},
      {"\"a b\"@example.org", false},
      {"\"a,b\"@example.org", false},
      {"\"a\"b@example.org", false},
      {"a..b@example.org", false},
      {".a@example.org", false},
      {"a.@example.org", false},
      {"a@-example.org", false},
      {"a@example-.org", false},
      {"a@example..org", false},
      {"a@example.org.", false},
      {"a@ex_ample.org", false},
      {"\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd@example.org", false},
      {"a(comment)@example.org", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBareMailbox(c.text), c.mailbox) << "[" << c.text << "]";
  }
}

}  // namespace
}  // namespace postrix
