// Every fixture mail imported by a whole `postrix CHECK` run and then read with
// `postrix-msg show`: the subject and the body phrase of the manifest arrive in UTF-8, the
// kludges stay hidden, and no "?" or replacement character shows where the mail (decoded by
// Python's email package) had only characters code page 866 holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "msg_folder.h"
#include "testkit/crashmail_world.h"
#include "testkit/fixture_mail.h"

namespace postrix::reader_test {
namespace {

namespace fs = std::filesystem;

// For each mail of a folder: "name TAB clean", clean being 1 when the subject, sender and
// recipient of it and of every mail inside it, and every text part, have no "?" and only
// characters code page 866 holds.
const char* kCleanScript = R"(
import email, email.policy, os, sys
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    if not name.endswith('.txt'):
        continue
    with open(os.path.join(folder, name), 'rb') as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    try:
        texts = []
        for part in m.walk():
            for header in ('subject', 'from', 'to'):
                if part.get(header) is not None:
                    texts.append(str(part.get(header)))
            if part.get_content_maintype() == 'text':
                texts.append(part.get_content())
        clean = all('?' not in t for t in texts)
        for t in texts:
            t.encode('cp866')
    except Exception:
        clean = False
    print(name + '\t' + ('1' if clean else '0'))
)";

std::string Words(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

std::map<std::string, std::string> ManifestColumn(const std::string& path,
                                                  const std::string& column) {
  std::istringstream in(testkit::ReadHostFile(path));
  std::string line;
  std::getline(in, line);
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::istringstream s(l);
    for (std::string c; std::getline(s, c, '\t');) cells.push_back(c);
    return cells;
  };
  const std::vector<std::string> names = split(line);
  const auto at = std::find(names.begin(), names.end(), column) - names.begin();
  std::map<std::string, std::string> out;
  while (std::getline(in, line)) {
    const std::vector<std::string> cells = split(line);
    if (static_cast<std::size_t>(at) < cells.size()) out[cells[0]] = cells[at];
  }
  return out;
}

TEST(FixtureShow, ImportedMailsReadBackWhole) {
  const std::string mails = testkit::kFixtureMail;
  if (!fs::is_directory(mails)) GTEST_SKIP() << "the fixture mails are missing (" << mails << ")";
  MsgFolder f;
  std::vector<std::string> names;  // inbox order: generated, then real
  for (const char* folder : {"generated", "real"}) {
    std::vector<std::string> here;
    for (const auto& e : fs::directory_iterator(mails + "/" + folder)) {
      if (e.path().extension() == ".txt")
        here.push_back(std::string(folder) + "/" + e.path().filename().string());
    }
    std::sort(here.begin(), here.end());
    names.insert(names.end(), here.begin(), here.end());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    char inbox[48];
    std::snprintf(inbox, sizeof inbox, "nmail/in/%08zu.txt", i + 1);
    f.dir.Write(inbox, testkit::ReadHostFile(mails + "/" + names[i]));
  }
  ProcessResult check = RunProcess({kBin + "/postrix", "CHECK"}, 120s, "", {}, f.dir.path());
  ASSERT_EQ(check.exit_code, 0) << check.out << check.err;

  std::map<std::string, std::string> clean;
  for (const char* folder : {"generated", "real"}) {
    ProcessResult py =
        RunProcess({"/usr/bin/python3", "-c", kCleanScript, mails + "/" + folder}, 60s);
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream in(py.out);
    for (std::string line; std::getline(in, line);) {
      clean[std::string(folder) + "/" + line.substr(0, line.find('\t'))] =
          line.substr(line.find('\t') + 1);
    }
  }
  const auto subjects = ManifestColumn(mails + "/generated/manifest.tsv", "subject_utf8");
  const auto phrases = ManifestColumn(mails + "/generated/manifest.tsv", "body_probe_utf8");
  int cleanCount = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ProcessResult show = f.Msg({"show", std::to_string(i + 1), "--peek"});
    ASSERT_EQ(show.exit_code, 0) << show.err;
    const std::string& out = show.out;
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << out;
    EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
    EXPECT_EQ(out.find("\n@"), std::string::npos) << "a kludge shown:\n" << out;
    if (clean[names[i]] == "1") {
      ++cleanCount;
      EXPECT_EQ(out.find('?'), std::string::npos) << out;
    }
    const std::string file = names[i].substr(names[i].find('/') + 1);
    if (names[i].starts_with("generated/") && subjects.count(file)) {
      const std::string& subject = subjects.at(file);
      if (subject.size() < 60) {
        EXPECT_NE(out.find("\nSubject: " + subject + "\n"), std::string::npos) << out;
      }
      EXPECT_NE(Words(out).find(Words(phrases.at(file))), std::string::npos)
          << "phrase: " << phrases.at(file) << "\n"
          << out;
    }
  }
  EXPECT_GT(cleanCount, 10) << "the judge found almost no clean mail";
}

}  // namespace
}  // namespace postrix::reader_test
