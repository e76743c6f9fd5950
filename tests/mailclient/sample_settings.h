// Settings of a typical mailbox, for the settings and form tests.
#pragma once

#include "mailclient/client_settings.h"

namespace postrix::mailclient_test {

inline ClientSettings SampleSettings() {
  ClientSettings c;
  c.address = "ivan@example.org";
  c.smtp.host = "smtp.example.org";
  c.pop.host = "pop.example.org";
  return c;
}

}  // namespace postrix::mailclient_test
