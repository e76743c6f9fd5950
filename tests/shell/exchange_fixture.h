// A program folder ready for a mail exchange: postrix.cfg, the GoldED configuration, the
// e-mail client's folder with nm.cfg (inbox "in", outbox "out"), dummy.cfg and _local.bat, the
// conversion tools (empty stand-ins: the exchange only checks that they are there) and every
// folder; the fake batch file is the recording runner's action.
#pragma once

#include <string>

#include "netmail/msg_header.h"
#include "testkit/program_folder.h"
#include "testkit/test_program.h"

namespace postrix::testkit {

struct ExchangeFolder : TestProgram {
  ExchangeFolder() {
    WriteProgramFolder(dir);
    for (const char* tool :
         {"koi_dos.com", "dos_koi.com", "win_dos.com", "ravno.com", "mime64.exe", "uue.exe"}) {
      dir.Write(std::string("work/") + tool, "");
    }
  }

  // The log's lines as one text, CR LF kept.
  std::string Log() const { return dir.Read("postrix.log"); }

  // A stored message to an e-mail address: the header with `attribute` and a body of two
  // lines.
  static std::string Message(std::uint16_t attribute, const std::string& subject = "Hello") {
    MsgHeader h;
    h.fromUserName = std::string("Ivan Petrov") + std::string(25, '\0');
    h.toUserName = std::string("sergey@example.net") + std::string(18, '\0');
    h.subject = subject + std::string(72 - subject.size(), '\0');
    h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
    h.destZone = 2;
    h.destNet = 5020;
    h.destNode = 4441;
    h.destPoint = 1;
    h.attribute = attribute;
    return EncodeMsgHeader(h) + "Hi Sergey!\r--- POSTRIX\r";
  }
  static std::uint16_t AttributeOf(const std::string& bytes) {
    return DecodeMsgHeader(bytes).attribute;
  }
};

}  // namespace postrix::testkit
