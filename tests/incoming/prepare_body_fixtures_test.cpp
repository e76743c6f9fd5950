// Every fixture mail through the body preparation and the attachment saver, with the real
// tools: the manifest's body phrase must be readable in work\message.tmp and every listed
// attachment must lie in files\ byte for byte; the real-world mails must go through without a
// crash and without a file written anywhere but files\ and work\.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "incoming/mail_view.h"
#include "incoming/prepare_body.h"
#include "mail_program.h"
#include "testkit/fixture_mail.h"

namespace postrix {
namespace {

const std::string kMail = testkit::kFixtureMail;

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(by, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + by.size();
  }
  return out;
}

class PrepareBodyFixtures : public testkit::MailProgram {
 protected:
  // Runs the body preparation on one mail in a clean files\ folder.
  void Prepare(const std::string& host_mail) {
    std::filesystem::remove_all(dir.Host("files"));
    dir.MakeDir("files");
    dir.Write("in/MAIL.TXT", ReadHost(host_mail));
    MailView view = MailView::Read(p, "in\\MAIL.TXT");
    PrepareBody(p, "in\\MAIL.TXT", "2:5020/4441", view.headerBlankLine());
  }
};

TEST_F(PrepareBodyFixtures, GeneratedMailsGiveTheirTextAndEveryAttachment) {
  if (!std::filesystem::exists(kMail)) GTEST_SKIP() << "no fixture mails at " << kMail;
  std::istringstream manifest(ReadHost(kMail + "/generated/manifest.tsv"));
  std::string row;
  std::getline(manifest, row);  // column names
  int mails = 0;
  while (std::getline(manifest, row)) {
    std::vector<std::string> f = Split(row, "\t");
    ASSERT_GE(f.size(), 13u) << row;
    SCOPED_TRACE(f[0] + " " + f[1]);
    Prepare(kMail + "/generated/" + f[0]);
    ++mails;
    EXPECT_NE(BodyText().find(f[12]), std::string::npos)
        << "phrase: " << f[12] << "\nbody: " << BodyText();
    if (f[9].empty()) continue;
    std::multiset<std::string> hashes;
    for (const std::string& name : Saved()) hashes.insert(Sha256(dir.Host("files/" + name)));
    for (const std::string& a : Split(f[9], " ; ")) {
      std::vector<std::string> parts = Split(a, "|");
      ASSERT_EQ(parts.size(), 3u) << a;
      auto it = hashes.find(parts[2]);
      EXPECT_NE(it, hashes.end()) << "attachment " << parts[0] << " (" << parts[1]
                                  << " bytes) not in files\\";
      if (it != hashes.end()) hashes.erase(it);
    }
  }
  EXPECT_GT(mails, 0);
}

TEST_F(PrepareBodyFixtures, RealMailsStayInsideFilesAndWork) {
  if (!std::filesystem::exists(kMail)) GTEST_SKIP() << "no fixture mails at " << kMail;
  for (const auto& e : std::filesystem::directory_iterator(kMail + "/real")) {
    if (e.path().extension() != ".txt") continue;
    SCOPED_TRACE(e.path().filename().string());
    std::set<std::string> before = Tree();
    Prepare(e.path().string());
    for (const std::string& path : Tree()) {
      if (before.count(path) || path.rfind("in/", 0) == 0) continue;
      EXPECT_TRUE(path.rfind("files/", 0) == 0 || path.rfind("work/", 0) == 0) << path;
    }
    EXPECT_FALSE(Body().empty());
  }
}

}  // namespace
}  // namespace postrix
