// ravno: quoted-printable decoding against Python's quopri, and the odd cases as a table.
#include <gtest/gtest.h>

#include "tool_test_support.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

TEST(QuotedPrintable, Cases) {
  struct Case {
    const char* what;
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"upper-case escapes", "=D0=9F=D1=80\r\n", "\xD0\x9F\xD1\x80\r\n"},
      {"lower-case escapes", "=d0=9f=3d\r\n", "\xD0\x9F=\r\n"},
      {"soft line break joins the lines", "Hel=\r\nlo\r\n", "Hello\r\n"},
      {"soft break after trailing blanks", "Hel=  \r\nlo\r\n", "Hello\r\n"},
      {"soft break with LF ends", "a=\nb\n", "ab\n"},
      {"soft break on the last line", "end=", "end"},
      {"a line of a single =", "a\r\n=\r\nb\r\n", "a\r\nb\r\n"},
      {"blanks at a line end are dropped, inner ones kept", "a b \t\r\nc\r\n", "a b\r\nc\r\n"},
      {"encoded blank at the end is kept", "a=20\r\n", "a \r\n"},
      {"escape of CR LF", "x=0D=0Ay\r\n", "x\r\ny\r\n"},
      {"not hex: kept as text", "=G1 =4x\r\n", "=G1 =4x\r\n"},
      {"= before the line end with one digit", "a=4\r\nb\r\n", "a=4\r\nb\r\n"},
      {"== stays", "a==b\r\n", "a==b\r\n"},
      {"= followed by a blank", "a = b\r\n", "a = b\r\n"},
      {"LF, CR LF and a lone CR are kept", "a\nb\r\nc\rd", "a\nb\r\nc\rd"},
      {"a lone CR ending the text is kept", "a=41\nb\r\nc\r", "aA\nb\r\nc\r"},
      {"LF lines after a lone CR", "a=\rb\nc=\nd\n", "ab\ncd\n"},
      {"eight-bit and NUL bytes pass", std::string("\xE0\0=41", 5), std::string("\xE0\0A", 3)},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeQuotedPrintable(c.text), c.decoded) << c.what;
  }
}

TEST(QuotedPrintable, RavnoDecodesWhatPythonEncodesWithLfOrCrLfLineEnds) {
  REQUIRE_PYTHON();
  TempDir dir;
  std::string data;
  for (int i = 0; i < 40; ++i) {
    data += testing::RandomBytes(static_cast<std::size_t>(i * 7 % 150), static_cast<unsigned>(i));
    data += i % 3 ? "  plain text, with = signs and trailing blanks  \n" : "\n";
  }
  WriteBytes(dir.Host("data"), data);
  ASSERT_EQ(testing::Python(dir.path(), R"(
import quopri
data = open('data', 'rb').read()
encoded = quopri.encodestring(data)
open('lf.qp', 'wb').write(encoded)
open('crlf.qp', 'wb').write(encoded.replace(b'\n', b'\r\n'))
open('crlf.expected', 'wb').write(data.replace(b'\n', b'\r\n'))
print('ok' if quopri.decodestring(encoded) == data else 'python disagrees')
)"),
            "ok\n");
  ASSERT_EQ(testing::RunTool(dir.path(), "ravno", {"lf.qp", "lf.qp"}), 0);
  EXPECT_EQ(ReadBytes(dir.Host("lf.qp")), data);
  ASSERT_EQ(testing::RunTool(dir.path(), "ravno", {"crlf.qp"}), 0);
  EXPECT_EQ(ReadBytes(dir.Host("crlf.qp")), ReadBytes(dir.Host("crlf.expected")));
}

}  // namespace
}  // namespace postrix::tools
