// The folder of the fixture mails kept with the tests: mail/generated (made by Python's email
// package, mutt, neomutt, uuencode, uuenview and mpack, with manifest.tsv giving what each
// should import as) and mail/real (mails from public parser test corpora, SOURCES.tsv).
#pragma once

#include <string>

namespace postrix::testkit {

inline const std::string kFixtureMail = std::string(POSTRIX_SOURCE_DIR) + "/tests/fixtures/mail";

}  // namespace postrix::testkit
