// nm.cfg's four fields: read each up to its own end, written so that each keeps a NUL, and the
// mail folders taken only when they stay inside the client's folder.
#include "shell/nm_config.h"

#include <gtest/gtest.h>

namespace postrix {
namespace {

TEST(NmConfig, EachFieldEndsAtItsOwnEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    NmFields expected;
  } cases[] = {
      {"short texts",
       MakeNmConfig("example.org", "in\\", "mail\\out", "ivan"),
       {"example.org", "in\\", "mail\\out", "ivan"}},
      // A domain of 72 characters once read on into the inbox field at 80.
      {"domain filling its field without a NUL",
       [] {
         std::string b = MakeNmConfig("", "in", "out", "ivan");
         b.replace(kNmDomainOffset, kNmDomainSize, std::string(kNmDomainSize, 'd'));
         return b;
       }(),
       {std::string(kNmDomainSize, 'd'), "in", "out", "ivan"}},
      {"inbox filling its field without a NUL",
       [] {
         std::string b = MakeNmConfig("x.org", "", "out", "ivan");
         b.replace(kNmInboxOffset, kNmInboxSize, std::string(kNmInboxSize, 'i'));
         return b;
       }(),
       {"x.org", std::string(kNmInboxSize, 'i'), "out", "ivan"}},
      {"a file that ends inside the user field",
       MakeNmConfig("x.org", "in", "out", "ivan").substr(0, kNmUserOffset + 2),
       {"x.org", "in", "out", "iv"}},
      {"an empty file", "", {"", "", "", ""}},
  };
  for (const Case& k : cases) {
    NmFields f = ParseNmConfig(k.bytes);
    EXPECT_EQ(f.domain, k.expected.domain) << k.what;
    EXPECT_EQ(f.inbox, k.expected.inbox) << k.what;
    EXPECT_EQ(f.outbox, k.expected.outbox) << k.what;
    EXPECT_EQ(f.user, k.expected.user) << k.what;
  }
}

TEST(NmConfig, WriterKeepsANulInEveryField) {
  std::string b = MakeNmConfig(std::string(200, 'd'), std::string(200, 'i'), std::string(200, 'o'),
                               std::string(200, 'u'));
  ASSERT_EQ(b.size(), static_cast<std::size_t>(kNmConfigSize));
  NmFields f = ParseNmConfig(b);
  EXPECT_EQ(f.domain, std::string(kNmDomainSize - 1, 'd'));
  EXPECT_EQ(f.inbox, std::string(kNmInboxSize - 1, 'i'));
  EXPECT_EQ(f.outbox, std::string(kNmOutboxSize - 1, 'o'));
  EXPECT_EQ(f.user, std::string(kNmUserSize - 1, 'u'));
}

TEST(NmConfig, MailFoldersStayInsideTheClientFolder) {
  struct Case {
    std::string folder;
    bool taken;
  } cases[] = {
      {"in", true},
      {"in\\", true},
      {"mail\\in", true},
      {"mail/in/", true},
      {"..in", true},
      {".\\in", true},
      {"", false},
      {"..", false},
      {"../escape-in", false},
      {"mail\\..\\..", false},
      {"in\\..\\..\\x", false},
      {"/etc/cron.d", false},
      {"\\in", false},
      {"C:\\MAIL", false},
      {"in\x01", false},
      {std::string(kNmInboxSize - 1, 'i'), true},
      {std::string(kNmInboxSize, 'i'), false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CheckNmFolder(k.folder, kNmInboxSize).empty(), k.taken) << "'" << k.folder << "'";
  }
}

}  // namespace
}  // namespace postrix
