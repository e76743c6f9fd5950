// What the e-mail client says about a failed session, read from DOSMAIL + "error.tmp".
//
// The connection batch file leaves error.tmp after a failed session (its existence alone says
// "failed", as always). What it holds tells the exchange why, so that the reason is on the
// screen and in the log, and whether another run can help:
// - each line is one reason, in the client's own words (the server's answer, "Connection
//   refused", a TLS failure), CR LF or LF ended;
// - a line beginning with "Login refused: " says that the mail server refused the login
//   (wrong password, expired token): another run would be refused the same way and counts
//   against the account at the provider, so none is made;
// - a line beginning with "Not set up: " says that the client cannot run as it is set up
//   (no nm.cfg, no settings, msmtp or mpop not installed): no run helps before nmsetup.exe.
// An empty error.tmp (a batch file of the user's, or one killed half-way) is a failure worth
// another run, with a reason of its own.
#pragma once

#include <string>
#include <string_view>

#include "textui/program.h"

namespace postrix {

inline constexpr std::string_view kLoginRefusedMark = "Login refused: ";
inline constexpr std::string_view kNotSetUpMark = "Not set up: ";

struct SessionFailure {
  enum class Kind {
    kRetry,         // another run may get through
    kLoginRefused,  // the server refused the login
    kNotSetUp,      // the client is not set up
  };
  Kind kind = Kind::kRetry;
  // One line: the marked reason when a line is marked, the first reason otherwise; printable
  // ASCII (control and other bytes shown as '?'), at most kMaxReason characters.
  std::string reason;
};

inline constexpr std::size_t kMaxReason = 300;

// The failure that the text of an error.tmp describes.
SessionFailure ParseSessionFailure(std::string_view error_tmp);
// The failure DOSMAIL + "error.tmp" describes (an unreadable one as if empty).
SessionFailure ReadSessionFailure(Program& p);

}  // namespace postrix
