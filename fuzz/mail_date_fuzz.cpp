// Mail dates from outside "Date:" lines: a 20-byte stored date or the program's failure.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "netmail/mail_date.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = new fuzz::FuzzProgram;
  std::string line(reinterpret_cast<const char*>(data), size);
  try {
    std::string date = MailDate(f->p, line, 1);
    (void)date;
  } catch (const Failure&) {
  }
  PackDate(line);
  return 0;
}
