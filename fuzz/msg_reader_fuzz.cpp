// The stored-message reader on any file (held in memory): the header reads back byte for byte,
// the body lines follow the line rule.
#include <cstdint>
#include <string>

#include "fuzz_program.h"
#include "netmail/msg_header.h"
#include "platform/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace postrix;
  static fuzz::FuzzProgram* f = [] {
    auto* made = new fuzz::FuzzProgram;
    made->dir.MakeDir("netmail");
    made->fs.KeepInMemory("netmail\\1.msg");
    return made;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  f->fs.WriteAll("netmail\\1.msg", bytes);
  try {
    MsgHeader h = ReadMsgHeader(f->p, "netmail\\1.msg");
    std::string again = EncodeMsgHeader(h);
    std::string head(bytes.substr(0, kMsgHeaderSize));
    head.resize(kMsgHeaderSize, '\0');
    if (again != head) fuzz::Broken("header bytes change on a read and write");
    for (const std::string* field : {&h.fromUserName, &h.toUserName, &h.subject, &h.dateTime}) {
      MsgFieldText(*field);
    }
    for (const std::string& line : MsgBodyLines(f->p, "netmail\\1.msg")) {
      if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos) {
        fuzz::Broken("a body line holds CR or NUL");
      }
      if (IsKludgeLine(line)) KludgeKeyword(line);
      if (IsTearline(line)) TearlineText(line);
    }
  } catch (const Failure&) {
  }
  return 0;
}
