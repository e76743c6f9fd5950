// A program folder for the outgoing side: the conversion tools installed in work\, the folders
// of postrix.cfg and nm.cfg, the host command runner and the fake clock, and helpers that
// write netmail messages and read the exported mails back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "platform/cp866.h"
#include "testkit/cp866_text.h"
#include "testkit/own_tools.h"
#include "testkit/test_program.h"
#include "tools/tools.h"

namespace postrix::testkit {

// UTF-8 of bytes in a character set.
inline std::string Utf8(std::string_view bytes, tools::Charset charset) {
  std::string out;
  for (char c : bytes)
    AppendUtf8(out, tools::CharsetToUnicode(charset, static_cast<unsigned char>(c)));
  return out;
}

// A netmail as GoldED leaves it: NUL-padded header texts, lines ended by CR, a NUL at the end.
struct Netmail {
  std::string to = "Ivan Petrov";  // code page 866
  std::string subject = "Hello";
  std::uint16_t attribute = kAttrLocal;
  std::vector<std::string> lines = {"Hello", "--- GoldED 3.0"};
};

class OutgoingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = POSTRIX_BIN_DIR;
    for (const char* tool : {"dos_koi", "koi_dos", "win_dos", "ravno", "mime64"}) {
      if (!std::filesystem::exists(bin + "/" + tool)) {
        GTEST_SKIP() << "conversion tool " << tool << " not built in " << bin;
      }
    }
    const std::string install =
        std::string(POSTRIX_SOURCE_DIR) + "/scripts/install-tools " + bin + " " + dir_.path();
    ASSERT_EQ(std::system((install + " >/dev/null").c_str()), 0) << install;
    Settings& s = p_.settings;
    s.NETMAIL = "netmail\\";
    s.SENT = "sent\\";
    s.DOSMAIL = "nmail\\";
    s.MailOutbox = "out\\";
    s.LOGFILE = "postrix.log";
    s.USERNAME = "Vasily Pupkin";
    s.ADDRESS = "2:5020/1234.5";
    s.EmailAddress = "vasily@example.com";
    for (const char* folder : {"netmail", "sent", "nmail/out", "files"}) dir_.MakeDir(folder);
  }

  // Address-book mode with these entries (code page 866); without a call, kludge mode.
  void AddressBook(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& e : entries) text += e + "\r\n";
    dir_.Write("work/address.lst", text);
    p_.AddressList = entries;
  }

  void WriteNetmail(const std::string& name, const Netmail& m) {
    MsgHeader h;
    h.fromUserName = p_.settings.USERNAME + std::string(36, '\0');
    h.toUserName = m.to + std::string(36, '\0');
    h.subject = m.subject + std::string(72, '\0');
    h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
    h.attribute = m.attribute;
    std::string bytes = EncodeMsgHeader(h);
    for (const std::string& line : m.lines) bytes += line + "\r";
    dir_.Write("netmail/" + name, bytes + '\0');
  }

  // The files left in the outbox, sorted.
  std::vector<std::string> Outbox() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Host("nmail/out"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  VirtualConsole console_;
  FileSystem fs_{dir_.path()};
  InProcessPrograms tools_ = OwnTools();
  HostCommandRunner runner_{fs_, console_, &tools_};
  FakeClock clock_{LocalTime{2026, 12, 22, 14, 0, 0, 2, 180}};
  Environment env_{{}};
  Program p_{console_, fs_, runner_, clock_, env_};
};

}  // namespace postrix::testkit
