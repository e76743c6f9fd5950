// The fixture mails (made by Python's email package, mutt, neomutt, uuencode,
// uuenview, mpack and exim, plus real delivery-failure notices) imported by a whole incoming
// scan with the real conversion tools: every one becomes a message whose subject, sender
// name and body phrase, read back from code page 866, are the manifest's, every listed
// attachment lies in files\ byte for byte, and the import writes nothing outside its folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "incoming/incoming_scan.h"
#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/cp866_text.h"
#include "testkit/fixture_mail.h"
#include "testkit/own_tools.h"
#include "testkit/scan_settings.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;
using testkit::ProcessProgram;
using testkit::TempDir;

const std::string kBinDir = POSTRIX_BIN_DIR;
const std::string kFixtures = testkit::kFixtureMail;

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The manifest's rows by file name; a field in double quotes has its doubled quotes undone.
std::map<std::string, std::map<std::string, std::string>> ReadManifest(const std::string& path) {
  std::istringstream in(ReadHost(path));
  auto split = [](const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string f; std::getline(cells, f, '\t');) {
      if (f.size() >= 2 && f.front() == '"' && f.back() == '"') {
        std::string plain;
        for (std::size_t i = 1; i + 1 < f.size(); ++i) {
          plain += f[i];
          if (f[i] == '"' && f[i + 1] == '"') ++i;
        }
        f = plain;
      }
      fields.push_back(f);
    }
    return fields;
  };
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> names = split(line);
  std::map<std::string, std::map<std::string, std::string>> rows;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = split(line);
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) row[names[i]] = fields[i];
    rows[row["file"]] = row;
  }
  return rows;
}

// A field's expected text: the manifest's UTF-8 in code page 866, cut as the import cuts it.
std::string Expected(const std::string& utf8, std::size_t max) {
  std::string text = testkit::Cp866(utf8).substr(0, max);
  return MsgFieldText(text);
}

// A program folder with the tools in work\, a NetMail DOS inbox and the scan's settings.
class FixtureImport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kFixtures)) {
      GTEST_SKIP() << "the fixture mails are missing (" << kFixtures << ")";
    }
    MakeFolder(t_.dir, t_.p.settings);
  }

  static void MakeFolder(const TempDir& dir, Settings& s) {
    const std::string install =
        std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " + kBinDir + " " + dir.path();
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    for (const char* d : {"nmail/in", "netmail", "archive", "files"}) dir.MakeDir(d);
    testkit::UseScanSettings(s, "Ivan Petrov");
    s.FILES = "files\\";
  }

  // Copies the fixture mails of a folder into the inbox under the names 00000001.txt and on,
  // in name order; answers the fixture names in that order.
  std::vector<std::string> FillInbox(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kFixtures + "/" + folder)) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".txt")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
      char inbox[32];
      std::snprintf(inbox, sizeof inbox, "%08zu.txt", i + 1);
      t_.dir.Write(std::string("nmail/in/") + inbox,
                   ReadHost(kFixtures + "/" + folder + "/" + names[i]));
    }
    return names;
  }

  // The scan converted every mail: one "OK" per mail, the inbox empty.
  void ExpectAllImported(const std::vector<std::string>& names) {
    const std::string& screen = t_.console.teletype();
    for (std::size_t i = 0; i < names.size(); ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "Convert %08zu.TXT to %zu.MSG... OK", i + 1, i + 1);
      EXPECT_NE(screen.find(line), std::string::npos) << names[i] << " did not import:\n" << screen;
    }
    EXPECT_TRUE(fs::is_empty(t_.dir.Host("nmail/in"))) << screen;
  }

  testkit::ToolProgram t_;
};

// The body of a message as UTF-8 text, lines joined by blanks and runs of blanks made one,
// so that a phrase a line break has split is still found.
std::string BodyText(Program& p, const std::string& msg) {
  std::string all, out;
  for (const std::string& l : MsgBodyLines(p, msg)) all += Cp866ToUtf8(l) + " ";
  for (char c : all) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  return out;
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(by, start);
    out.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + by.size();
  }
  return out;
}

// SHA-256 of a host file, by sha256sum.
std::string Sha256(const fs::path& path) {
  const std::string cmd = "sha256sum '" + path.string() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {};
  char buf[65] = {};
  const std::size_t n = fread(buf, 1, 64, pipe);
  pclose(pipe);
  return std::string(buf, n);
}

TEST_F(FixtureImport, GeneratedMailsKeepSubjectSenderTextAndAttachments) {
  const auto manifest = ReadManifest(kFixtures + "/generated/manifest.tsv");
  const std::vector<std::string> names = FillInbox("generated");
  ASSERT_FALSE(names.empty());
  TossIncoming(t_.p);
  ExpectAllImported(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const auto row = manifest.find(names[i]);
    ASSERT_NE(row, manifest.end()) << "not in the manifest";
    const std::string msg = "netmail\\" + std::to_string(i + 1) + ".msg";
    if (!t_.fs.IsFile(msg)) continue;
    const MsgHeader h = ReadMsgHeader(t_.p, msg);
    const std::string subject = MsgFieldText(h.subject);
    const std::string from = MsgFieldText(h.fromUserName);
    EXPECT_EQ(Cp866ToUtf8(subject), Cp866ToUtf8(Expected(row->second.at("subject_utf8"), 71)));
    EXPECT_EQ(Cp866ToUtf8(from), Cp866ToUtf8(Expected(row->second.at("from_name_utf8"), 35)));
    EXPECT_EQ(MsgFieldText(h.toUserName), "Ivan Petrov");
    EXPECT_EQ(h.attribute, kImportedAttributes);
    const std::string& phrase = row->second.at("body_probe_utf8");
    EXPECT_NE(BodyText(t_.p, msg).find(phrase), std::string::npos)
        << "phrase: " << phrase << "\nbody: " << BodyText(t_.p, msg);
  }
  // Every listed attachment lies in files\ byte for byte (the mails share the folder, so a
  // file saved for one mail is looked for among all).
  std::multiset<std::string> hashes;
  for (const auto& e : fs::directory_iterator(t_.dir.Host("files")))
    hashes.insert(Sha256(e.path()));
  for (const std::string& name : names) {
    const std::string& listed = manifest.at(name).at("attachments");
    if (listed.empty()) continue;
    for (const std::string& a : Split(listed, " ; ")) {
      const std::vector<std::string> fields = Split(a, "|");
      ASSERT_EQ(fields.size(), 3u) << a;
      const auto it = hashes.find(fields[2]);
      EXPECT_NE(it, hashes.end()) << name << ": attachment " << fields[0] << " not in files\\";
      if (it != hashes.end()) hashes.erase(it);
    }
  }
}

// Mails nobody here wrote: delivery-failure notices of several servers, a uuencoded mail. Each
// imports, and every file the scan leaves lies in the folders it owns.
TEST_F(FixtureImport, RealMailsImportInsideTheirFolders) {
  const std::vector<std::string> names = FillInbox("real");
  ASSERT_FALSE(names.empty());
  TossIncoming(t_.p);
  ExpectAllImported(names);
  for (const auto& e : fs::recursive_directory_iterator(t_.dir.path())) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), t_.dir.path()).string();
    const bool inside = rel.starts_with("files/") || rel.starts_with("netmail/") ||
                        rel.starts_with("archive/") || rel.starts_with("work/") ||
                        rel == "postrix.log";
    EXPECT_TRUE(inside) << "written outside the import's folders: " << rel;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string msg = "netmail\\" + std::to_string(i + 1) + ".msg";
    ASSERT_TRUE(t_.fs.IsFile(msg)) << names[i];
    EXPECT_GE(MsgBodyLines(t_.p, msg).size(), 3u) << names[i];
  }
}

// Every file under `root` but the tools, with its bytes.
std::map<std::string, std::string> Folders(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_regular_file() && !rel.starts_with("work/")) files[rel] = ReadHost(e.path());
  }
  return files;
}

// The same scan over every fixture mail with our tools called in process (their scratch files
// held in memory) and with every tool started as a process (the scratch files on the disk):
// the folders must come out byte for byte the same.
TEST_F(FixtureImport, ToolsInProcessAndAsProcessesLeaveTheSameFolders) {
  const std::vector<std::string> generated = FillInbox("generated");
  ASSERT_FALSE(generated.empty());
  std::size_t n = generated.size();
  for (const auto& e : fs::directory_iterator(kFixtures + "/real")) {
    char inbox[32];
    std::snprintf(inbox, sizeof inbox, "nmail/in/%08zu.txt", ++n);
    t_.dir.Write(inbox, ReadHost(e.path()));
  }
  ProcessProgram other;
  MakeFolder(other.dir, other.p.settings);
  for (const auto& e : fs::directory_iterator(t_.dir.Host("nmail/in"))) {
    const std::string copy = "nmail/in/" + e.path().filename().string();
    other.dir.Write(copy, ReadHost(e.path()));
    // A mail without a date is dated by its file's time: the copies keep the originals'.
    fs::last_write_time(other.dir.Host(copy), fs::last_write_time(e.path()));
  }

  TossIncoming(t_.p);
  TossIncoming(other.p);
  EXPECT_EQ(t_.console.teletype(), other.console.teletype());
  const auto in_process = Folders(t_.dir.path());
  const auto processes = Folders(other.dir.path());
  EXPECT_GE(in_process.size(), 2 * n);  // a message and an archived mail each, and the files
  for (const auto& [name, bytes] : processes) {
    const auto it = in_process.find(name);
    EXPECT_TRUE(it != in_process.end() && it->second == bytes) << name << " differs";
  }
  for (const auto& [name, bytes] : in_process) EXPECT_TRUE(processes.count(name)) << name;
}

}  // namespace
}  // namespace postrix
