// ScanOutgoing in a program folder with the real tools: selection, numbering, the export
// list, the screen and log lines, and failures that stop one message only.
#include "netmail/outgoing_scan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "outgoing_fixture.h"
#include "platform/files.h"
#include "testkit/cp866_text.h"

namespace postrix {
namespace {

using testkit::Netmail;

// "pаcket" with the Cyrillic small a.
const std::string kPacket =
    "p\xA0"
    "cket(s)";
const std::string kLogHeader = "----- 22-12-26 14:00 POSTRIX [VELMORA] v.2.72 ";

// A message that can be listed and read by the selection (it reads a message once, header and
// text together), but not read again: the disk fails every later read of it.
class UnreadableAfterSelection : public FaultPlan {
 public:
  explicit UnreadableAfterSelection(std::string name) : name_("/" + std::move(name)) {}
  int Before(std::string_view operation, std::string_view host_path) override {
    if (operation != "read" || !host_path.ends_with(name_)) return 0;
    return ++reads_ > 1 ? EIO : 0;
  }

 private:
  std::string name_;
  int reads_ = 0;
};

class Scan : public testkit::OutgoingFixture {
 protected:
  // The recipients of the scan's netmails are in the address book: they are e-mail.
  void SetUp() override {
    OutgoingFixture::SetUp();
    if (!IsSkipped()) {
      AddressBook(
          {"Ivan Petrov <ivan@example.com>", testkit::Cp866("Иван Петров <ivan@example.ru>")});
    }
  }
  Netmail NotLocal() {
    Netmail m;
    m.attribute = 0;
    return m;
  }
};

TEST_F(Scan, ExportsTheLocalMessagesUnderTheNextNumbers) {
  WriteNetmail("57.msg", Netmail{});
  WriteNetmail("58.msg", NotLocal());
  dir_.Write("nmail/out/00000012.txt", "old mail");
  dir_.Write("sent/3.msg", "");
  dir_.Write("sent/10.msg", "");
  ExportList list;
  ScanOutgoing(p_, list);

  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].messagePath, "netmail\\57.MSG");
  EXPECT_EQ(list[0].sentPath, "sent\\11.msg");
  EXPECT_EQ(list[0].mailPattern, "nmail\\out\\00000013.*");
  EXPECT_EQ(Outbox(), (std::vector<std::string>{"00000012.txt", "00000013.txt", "00000013.wrk"}));
  EXPECT_EQ(console_.teletype(),
            "Warning: found 1 old message(s)\r\n\r\n"
            "Tossing 1 outcoming " +
                kPacket +
                "...\r\n\r\n"
                "Convert 57.MSG to 00000013.TXT... OK\r\n\r\n");
  // The same lines on the screen, row after row.
  const std::vector<std::string> rows = {"Warning: found 1 old message(s)",        "",
                                         "Tossing 1 outcoming " + kPacket + "...", "",
                                         "Convert 57.MSG to 00000013.TXT... OK",   ""};
  for (int r = 1; r <= 6; ++r) {
    std::string expected = rows[static_cast<std::size_t>(r - 1)];
    expected.resize(80, ' ');
    EXPECT_EQ(console_.RowText(r), expected) << "row " << r;
  }
  EXPECT_EQ(dir_.Read("postrix.log"), "\r\n" + kLogHeader +
                                          "\r\n"
                                          "Warning: found 1 old message(s)\r\n"
                                          "Tossing 1 outcoming " +
                                          kPacket +
                                          "...\r\n"
                                          "Convert 57.MSG to 00000013.TXT... OK\r\n");
  // The message itself is left as it was.
  EXPECT_EQ(ReadMsgHeader(p_, "netmail\\57.msg").attribute, kAttrLocal);
}

TEST_F(Scan, NumbersAndNames) {
  struct Case {
    const char* note;
    std::vector<std::string> outbox, sent;
    std::string message;  // the one Local message
    ExportRow row;
  };
  const Case cases[] = {
      {"empty folders start at 1",
       {},
       {},
       "1.msg",
       {"netmail\\1.MSG", "sent\\1.msg", "nmail\\out\\00000001.*"}},
      {"a name without a number is selected like any other",
       {"00000099.txt"},
       {"readme.msg", "7.msg"},
       "README.MSG",
       {"netmail\\README.MSG", "sent\\8.msg", "nmail\\out\\00000100.*"}},
      {"only *.txt of the outbox count",
       {"00000050.wrk", "00000002.txt"},
       {},
       "5.msg",
       {"netmail\\5.MSG", "sent\\1.msg", "nmail\\out\\00000003.*"}},
      {"an envelope left without its mail under the next number is replaced",
       {"00000002.txt", "00000003.WRK"},
       {},
       "5.msg",
       {"netmail\\5.MSG", "sent\\1.msg", "nmail\\out\\00000003.*"}},
  };
  for (const Case& c : cases) {
    for (const char* folder : {"netmail", "sent", "nmail/out"}) {
      std::filesystem::remove_all(dir_.Host(folder));
      dir_.MakeDir(folder);
    }
    for (const std::string& name : c.outbox) dir_.Write("nmail/out/" + name, "x");
    for (const std::string& name : c.sent) dir_.Write("sent/" + name, "x");
    WriteNetmail(c.message, Netmail{});
    ExportList list;
    ScanOutgoing(p_, list);
    ASSERT_EQ(list.size(), 1u) << c.note;
    EXPECT_EQ(list[0].messagePath, c.row.messagePath) << c.note;
    EXPECT_EQ(list[0].sentPath, c.row.sentPath) << c.note;
    EXPECT_EQ(list[0].mailPattern, c.row.mailPattern) << c.note;
    const std::vector<std::string> written = p_.fs.List(c.row.mailPattern);
    EXPECT_EQ(written.size(), 2u) << c.note;
    for (const std::string& name : written) {
      EXPECT_NE(p_.fs.ReadAll("nmail\\out\\" + name), "x") << c.note << ": " << name;
    }
  }
}

TEST_F(Scan, NothingToSendLeavesTheListAsPassed) {
  WriteNetmail("1.msg", NotLocal());
  ExportList list{{"a", "b", "c"}};
  ScanOutgoing(p_, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].messagePath, "a");
  EXPECT_EQ(console_.teletype(), "Outcoming " + kPacket + " not found...\r\n\r\n");
  EXPECT_EQ(dir_.Read("postrix.log"),
            "\r\n" + kLogHeader + "\r\nOutcoming " + kPacket + " not found...\r\n");
  EXPECT_TRUE(Outbox().empty());
}

TEST_F(Scan, AFailedExportStopsThatMessageOnly) {
  Netmail missingFile;
  missingFile.subject = "files\\NOTHERE.ZIP";
  missingFile.attribute = kAttrLocal | kAttrFileAttached;
  WriteNetmail("1.msg", Netmail{});
  WriteNetmail("2.msg", missingFile);
  // A header only, 190 bytes, to an e-mail address, with the Local bit (offset 186) set.
  std::string headerOnly(186, '\0');
  headerOnly.replace(36, 16, "ivan@example.com");
  dir_.Write("netmail/3.msg", headerOnly + std::string("\x00\x01\x00\x00", 4));
  WriteNetmail("4.msg", Netmail{});
  WriteNetmail("5.msg", Netmail{});
  WriteNetmail("6.msg", Netmail{});
  UnreadableAfterSelection unreadable("5.msg");
  fs_.SetFaultPlan(&unreadable);
  ExportList list;
  ScanOutgoing(p_, list);
  fs_.SetFaultPlan(nullptr);

  // The selection follows the directory order, and so do the numbers.
  const std::vector<std::string> names = p_.fs.List("netmail\\*.msg");
  ASSERT_EQ(names.size(), 6u);
  std::string screen = "Tossing 6 outcoming " + kPacket + "...\r\n\r\n";
  std::string log = "\r\n" + kLogHeader + "\r\nTossing 6 outcoming " + kPacket + "...\r\n";
  std::vector<std::string> outbox, exported;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string number = "0000000" + std::to_string(i + 1);
    const bool good = names[i] == "1.MSG" || names[i] == "4.MSG" || names[i] == "6.MSG";
    const std::string line =
        "Convert " + names[i] + " to " + number + ".TXT... " + (good ? "OK" : "Failed") + "\r\n";
    screen += line;
    log += line;
    if (good) {
      outbox.insert(outbox.end(), {number + ".txt", number + ".wrk"});
      exported.push_back("netmail\\" + names[i]);
    }
  }
  EXPECT_EQ(console_.teletype(), screen + "\r\n");
  EXPECT_EQ(dir_.Read("postrix.log"), log);
  std::sort(outbox.begin(), outbox.end());
  EXPECT_EQ(Outbox(), outbox);
  // A failed message has no row: with no mail file the delivery check would take it for sent.
  std::vector<std::string> rows;
  for (const ExportRow& row : list) rows.push_back(row.messagePath);
  EXPECT_EQ(rows, exported);
}

TEST_F(Scan, ALogThatCannotBeWrittenFailsOnceAndTheScanGoesOn) {
  p_.settings.LOGFILE = "nofolder\\postrix.log";
  WriteNetmail("1.msg", Netmail{});
  ExportList list;
  ScanOutgoing(p_, list);
  EXPECT_EQ(console_.teletype(), "Failed\r\nTossing 1 outcoming " + kPacket +
                                     "...\r\n\r\n"
                                     "Convert 1.MSG to 00000001.TXT... OK\r\n\r\n");
  EXPECT_EQ(list.size(), 1u);
}

// The log is held open for the whole scan and written line by line at its end: lines that
// something else appends meanwhile stay where they were written, an earlier log is kept, and
// the null device takes the lines without a failure.
class AppendsToTheLogAtTheFirstRead : public FaultPlan {
 public:
  explicit AppendsToTheLogAtTheFirstRead(std::string log) : log_(std::move(log)) {}
  int Before(std::string_view operation, std::string_view) override {
    if (operation == "read" && !done_) {
      std::ofstream(log_, std::ios::binary | std::ios::app) << "written meanwhile\r\n";
      done_ = true;
    }
    return 0;
  }

 private:
  std::string log_;
  bool done_ = false;
};

TEST_F(Scan, TheLogTakesEachLineAtItsEnd) {
  WriteNetmail("1.msg", Netmail{});
  const std::string lines = "Tossing 1 outcoming " + kPacket +
                            "...\r\n"
                            "Convert 1.MSG to 00000001.TXT... OK\r\n";
  dir_.Write("postrix.log", "an earlier run\r\n");
  AppendsToTheLogAtTheFirstRead other(dir_.Host("postrix.log"));
  fs_.SetFaultPlan(&other);
  ExportList list;
  ScanOutgoing(p_, list);
  fs_.SetFaultPlan(nullptr);
  EXPECT_EQ(dir_.Read("postrix.log"),
            "an earlier run\r\n\r\n" + kLogHeader + "\r\nwritten meanwhile\r\n" + lines);

  p_.settings.LOGFILE = "NUL";
  std::filesystem::remove_all(dir_.Host("nmail/out"));
  dir_.MakeDir("nmail/out");
  const std::size_t shown = console_.teletype().size();
  ScanOutgoing(p_, list);
  EXPECT_EQ(console_.teletype().substr(shown), "Tossing 1 outcoming " + kPacket +
                                                   "...\r\n\r\n"
                                                   "Convert 1.MSG to 00000001.TXT... OK\r\n\r\n");
  EXPECT_EQ(list.size(), 1u);
}

// Every file under `root` but the tools and their scratch files, with its bytes.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() ||
        std::filesystem::relative(e.path(), root).string().starts_with("work/"))
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(e.path(), root).string()] = bytes.str();
  }
  return files;
}

// The same scan with our tools called in process (the mails held in memory until they are
// whole) and with every tool started as a process, for both mail character sets: the program
// folders must come out byte for byte the same.
TEST_F(Scan, ToolsInProcessAndAsProcessesLeaveTheSameFolders) {
  Netmail cyrillic;
  cyrillic.to = testkit::Cp866("Иван Петров");
  cyrillic.subject = testkit::Cp866("Отчёт за май");
  cyrillic.lines = {testkit::Cp866("Привет! ╔══╗ ёжик"), std::string(1200, 'x'), "--- GoldED"};
  Netmail attached;
  attached.attribute |= kAttrFileAttached;
  attached.subject = "files\\data.bin files\\" + testkit::Cp866("отчёт.txt");
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  dir_.Write("files/data.bin", binary);
  dir_.Write("files/" + testkit::Cp866("отчёт.txt"), "text\r\n");
  WriteNetmail("1.msg", cyrillic);
  WriteNetmail("2.msg", attached);
  WriteNetmail("3.msg", Netmail{});

  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "windows-1251" : "koi8-r");
    if (windows) dir_.Write("work/dos_koi.old", "");
    testkit::TempDir copy;
    std::filesystem::copy(dir_.path(), copy.path(), std::filesystem::copy_options::recursive);
    VirtualConsole console;
    FileSystem fs(copy.path());
    HostCommandRunner processes(fs, console);  // no program is called in process
    Environment env{{}};
    Program other(console, fs, processes, clock_, env);
    other.settings = p_.settings;
    other.AddressList = p_.AddressList;

    ExportList in_process_list, processes_list;
    const std::size_t shown = console_.teletype().size();
    ScanOutgoing(p_, in_process_list);
    ScanOutgoing(other, processes_list);
    EXPECT_EQ(in_process_list.size(), 3u);
    EXPECT_EQ(console_.teletype().substr(shown), console.teletype());
    const auto a = Files(dir_.path());
    const auto b = Files(copy.path());
    for (const auto& [name, bytes] : b) {
      const auto it = a.find(name);
      EXPECT_TRUE(it != a.end() && it->second == bytes) << name << " differs";
    }
    for (const auto& [name, bytes] : a) EXPECT_TRUE(b.count(name)) << name;
    // The next round exports the same messages anew.
    std::filesystem::remove_all(dir_.Host("nmail/out"));
    dir_.MakeDir("nmail/out");
  }
}

// A netmail for the gateway without an e-mail address: a notice once, also when a scan
// stopped after noting it as pending (" ?" in work\noaddress.lst), with or without its notice.
TEST_F(Scan, ANoticePerMessageWithoutAnAddressAlsoAfterAStoppedScan) {
  Netmail m;
  m.to = "Vasya Pupkin";
  WriteNetmail("1.msg", m);
  auto notices = [this] {
    int n = 0;
    for (const std::string& name : p_.fs.List("netmail\\*.msg")) {
      n += MsgFieldText(ReadMsgHeader(p_, "netmail\\" + name).fromUserName) == "POSTRIX";
    }
    return n;
  };
  ExportList list;
  ScanOutgoing(p_, list);
  ScanOutgoing(p_, list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(notices(), 1);
  const std::string told = dir_.Read("work/noaddress.lst");
  ASSERT_TRUE(told.starts_with("1.MSG ") && told.ends_with("\r\n")) << told;
  const std::string pending = told.substr(0, told.size() - 2) + " ?\r\n";

  dir_.Write("work/noaddress.lst", pending);  // stopped after its notice was written
  ScanOutgoing(p_, list);
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(dir_.Read("work/noaddress.lst"), told);

  std::filesystem::remove(dir_.Host("netmail/2.msg"));  // stopped before it was written
  dir_.Write("work/noaddress.lst", pending);
  ScanOutgoing(p_, list);
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(dir_.Read("work/noaddress.lst"), told);
  EXPECT_NE(
      console_.teletype().find("Convert 1.MSG... Failed: no e-mail address for \"Vasya Pupkin\""),
      std::string::npos)
      << console_.teletype();
}

}  // namespace
}  // namespace postrix
