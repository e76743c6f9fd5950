#include "shell/session_failure.h"

#include <gtest/gtest.h>

namespace postrix {
namespace {

using Kind = SessionFailure::Kind;

// The e-mail client's error.tmp as the exchange reads it: the marked line wins, wherever it
// stands; otherwise the first reason; outside bytes never reach the screen as they are.
TEST(SessionFailure, WhatErrorTmpSays) {
  struct Case {
    const char* what;
    std::string text;
    Kind kind;
    std::string reason;
  };
  const Case cases[] = {
      {"one reason", "Not sent 00000001.TXT: Connection refused\r\n", Kind::kRetry,
       "Not sent 00000001.TXT: Connection refused"},
      {"the first of several, LF ends too", "\r\nFetching mail failed: TLS handshake\nsecond\n",
       Kind::kRetry, "Fetching mail failed: TLS handshake"},
      {"a refused login after another reason",
       "Not sent 00000001.TXT: authentication failed\r\nLogin refused: the SMTP server said: "
       "535\r\n",
       Kind::kLoginRefused, "Login refused: the SMTP server said: 535"},
      {"not set up", "Not set up: nm.cfg is missing\r\n", Kind::kNotSetUp,
       "Not set up: nm.cfg is missing"},
      {"a refused login wins over not set up",
       "Not set up: mpop is not installed\r\nLogin refused: x\r\n", Kind::kLoginRefused,
       "Login refused: x"},
      {"the mark only at the start of a line", "Fetching: Login refused: later\r\n", Kind::kRetry,
       "Fetching: Login refused: later"},
      {"empty: a batch file of the user's, or one killed", "", Kind::kRetry,
       "the e-mail client gave no reason"},
      {"only blank lines", " \r\n\t\r\n", Kind::kRetry, "the e-mail client gave no reason"},
      {"control and 8-bit bytes shown as '?', blanks run together",
       "Not\x1b[2J  sent \xd0\x9f\x07 x\r\n", Kind::kRetry, "Not?[2J sent ??? x"},
  };
  for (const Case& c : cases) {
    SessionFailure f = ParseSessionFailure(c.text);
    EXPECT_EQ(f.kind, c.kind) << c.what;
    EXPECT_EQ(f.reason, c.reason) << c.what;
  }
  EXPECT_EQ(ParseSessionFailure(std::string(5000, 'x')).reason.size(), kMaxReason)
      << "a long line is cut";
}

}  // namespace
}  // namespace postrix
