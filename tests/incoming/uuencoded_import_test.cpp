// Mails with many uuencoded blocks imported into a FILES folder that already holds files of
// their names: our own uudecoder, run in the gateway's process, gives the names, numbers,
// list lines, netmail text and screen that the uue command line run as a process gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "incoming/incoming_scan.h"
#include "testkit/own_tools.h"
#include "testkit/scan_settings.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;
using testkit::ProcessProgram;
using testkit::TempDir;

// "abc" uuencoded, as the data lines of a block.
const char* const kAbc = "#86)C\r\n`\r\n";

std::string Block(const std::string& name, const std::string& data = kAbc) {
  return "begin 644 " + name + "\r\n" + data + "end\r\n";
}

// A plain mail whose text holds `blocks` between lines of text, and a multipart mail whose
// x-uue attachment and base64 attachment share a name with the files already there.
std::string PlainMail(const std::string& blocks) {
  return "From: Ivan <ivan@example.org>\r\nTo: point@example.org\r\nSubject: files\r\n"
         "Date: Fri, 01 Jan 2027 10:00:00 +0300\r\n\r\nHere they are:\r\n\r\n" +
         blocks + "\r\nbegin the meeting at ten\r\nbye\r\n";
}

std::string MultipartMail() {
  return "From: Ivan <ivan@example.org>\r\nTo: point@example.org\r\nSubject: parts\r\n"
         "Date: Fri, 01 Jan 2027 11:00:00 +0300\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n" +
         Block("inline.txt") +
         "--b\r\nContent-Type: application/octet-stream; name=\"a.txt\"\r\n"
         "Content-Transfer-Encoding: x-uue\r\n\r\n" +
         Block("a.txt") +
         "--b\r\nContent-Type: application/octet-stream; name=\"a.txt\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n--b--\r\n";
}

std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every entry below the program folder but the work folder: files with their bytes, links
// with their targets, folders marked.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (rel.starts_with("work")) continue;
    if (e.is_symlink()) {
      out[rel] = "link to " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "folder";
    } else {
      out[rel] = ReadHost(e.path());
    }
  }
  return out;
}

// The program folder with the tools, the inbox holding the mails, and FILES holding the
// files the blocks collide with: names in other cases, a folder, a link to nothing, the
// first numbered names, and an old scratch file of the command line.
void Prepare(const TempDir& dir, Settings& s, const std::vector<std::string>& mails) {
  const std::string install = std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " +
                              POSTRIX_BIN_DIR + " " + dir.path() + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  for (const char* d : {"nmail/in", "netmail", "archive", "files"}) dir.MakeDir(d);
  testkit::UseScanSettings(s, "Ivan Petrov");
  s.FILES = "files\\";
  for (const char* name : {"files/A.TXT", "files/a.txu", "files/a~1.txt", "files/Report.DOC",
                           "files/uue.tmp", "files/inline.txt"}) {
    dir.Write(name, "old");
  }
  dir.MakeDir("files/A.TXW");
  ASSERT_EQ(::symlink("nowhere", dir.Host("files/a.txx").c_str()), 0);
  for (std::size_t i = 0; i < mails.size(); ++i) {
    dir.Write("nmail/in/0000000" + std::to_string(i + 1) + ".txt", mails[i]);
  }
}

TEST(UuencodedImport, OwnDecoderInProcessGivesTheCommandLinesNamesAndText) {
  std::string blocks;
  for (int i = 0; i < 12; ++i) blocks += Block("a.txt") + "\r\n";
  blocks += Block("report.doc") + Block("UUE.TMP") + Block("../../etc/evil.bin");
  // One block holding two files: both are listed.
  blocks += "begin 644 first.bin\r\n" + std::string(kAbc) + Block("second.bin");
  for (int i = 0; i < 3; ++i) blocks += Block("report.doc", "#>F]O\r\n`\r\n");
  const std::vector<std::string> mails = {PlainMail(blocks), MultipartMail()};

  testkit::ToolProgram own;
  ProcessProgram other;
  Prepare(own.dir, own.p.settings, mails);
  Prepare(other.dir, other.p.settings, mails);
  TossIncoming(own.p);
  TossIncoming(other.p);

  EXPECT_EQ(own.console.teletype(), other.console.teletype());
  const auto in_process = Tree(own.dir.path());
  const auto processes = Tree(other.dir.path());
  EXPECT_EQ(in_process, processes);
  EXPECT_FALSE(fs::exists(own.dir.Host("files/uue.tmp")));

  // The numbering, pinned: the last character stepped past the names taken (in any case, a
  // folder and a link to nothing included), then ~ numbers after the ones taken.
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(own.dir.Host("files"))) {
    files.insert(e.path().filename().string());
  }
  EXPECT_EQ(files,
            (std::set<std::string>{
                "A.TXT",      "A.TXW",      "Report.DOC", "a.txu",      "a.txv",      "a.txx",
                "a.txy",      "a.txz",      "a~1.txt",    "a~2.txt",    "a~3.txt",    "a~4.txt",
                "a~5.txt",    "a~6.txt",    "a~7.txt",    "a~8.txt",    "a~9.txt",    "evil.bin",
                "first.bin",  "inline.txt", "inline.txu", "report.dod", "report.doe", "report.dof",
                "report.dog", "second.bin", "UUE.TMQ",    "a~10.txt",   "a~11.txt",   "A.TX_"}))
      << "the names chosen changed";
  EXPECT_EQ(ReadHost(own.dir.Host("files/report.dog")), "zoo");
}

}  // namespace
}  // namespace postrix
