// The settings of an incoming scan in a test program folder: the e-mail client's inbox
// nmail\in\, archive\, netmail\, the log postrix.log, and the point's name and address. The
// folders themselves are the caller's.
#pragma once

#include <string>

#include "textui/program.h"

namespace postrix::testkit {

inline void UseScanSettings(Settings& s, const std::string& username) {
  s.DOSMAIL = "nmail\\";
  s.MailInbox = "in\\";
  s.ARCHIVE = "archive\\";
  s.NETMAIL = "netmail\\";
  s.LOGFILE = "postrix.log";
  s.USERNAME = username;
  s.ADDRESS = "2:5020/12.7";
}

}  // namespace postrix::testkit
