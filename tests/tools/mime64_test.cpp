// mime64: the encoded form against Python's base64, and the lenient decoder.
#include <gtest/gtest.h>

#include "tool_test_support.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::size_t kSizes[] = {0, 1, 2, 3, 4, 56, 57, 58, 113, 114, 1000, 4097};

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// Callers skip three lines and join the rest; Python decodes what they would join.
TEST(Mime64Encode, PythonDecodesTheLinesAfterTheThreeHeaderLines) {
  REQUIRE_PYTHON();
  TempDir dir;
  for (std::size_t size : kSizes) {
    std::string name = "d" + std::to_string(size);
    WriteBytes(dir.Host(name), testing::RandomBytes(size, static_cast<unsigned>(size)));
    ASSERT_EQ(testing::RunTool(dir.path(), "mime64", {"-e", name, name + ".b64"}), 0) << size;
  }
  std::string script = "import base64\nfor n in [";
  for (std::size_t size : kSizes) script += std::to_string(size) + ",";
  script += R"(]:
    lines = open('d%d.b64' % n, 'rb').read().split(b'\r\n')
    open('d%d.py' % n, 'wb').write(base64.b64decode(b''.join(lines[3:]), validate=True))
print('done')
)";
  ASSERT_EQ(testing::Python(dir.path(), script), "done\n");
  for (std::size_t size : kSizes) {
    std::string name = "d" + std::to_string(size);
    EXPECT_EQ(ReadBytes(dir.Host(name + ".py")), ReadBytes(dir.Host(name))) << size;
  }
}

TEST(Mime64Encode, HeaderLinesThenLinesOf76CharactersWithCrLf) {
  std::string encoded = EncodeMime64(testing::RandomBytes(200, 7), "report.txt");
  ASSERT_EQ(encoded.substr(encoded.size() - 2), "\r\n");
  std::vector<std::string> lines = SplitCrLf(encoded);
  ASSERT_EQ(lines.size(), 3u + 4u);  // 200 bytes: 268 characters
  EXPECT_EQ(lines[0], "Content-Type: application/octet-stream; name=\"report.txt\"");
  EXPECT_EQ(lines[1], "Content-Transfer-Encoding: base64");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3].size(), 76u);
  EXPECT_EQ(lines[4].size(), 76u);
  EXPECT_EQ(lines[5].size(), 76u);
  EXPECT_EQ(lines[6].size(), 40u);
  // A name that cannot stand between quotes is made harmless.
  EXPECT_EQ(SplitCrLf(EncodeMime64("", "a\"b\\c\x01\xE0"))[0],
            "Content-Type: application/octet-stream; name=\"a_b_c__\"");
}

TEST(Mime64Decode, TheEncodedFormDecodesToTheOriginal) {
  for (std::size_t size = 0; size < 200; ++size) {
    std::string data = testing::RandomBytes(size, static_cast<unsigned>(size) + 100);
    Mime64Decoded decoded = DecodeMime64(EncodeMime64(data, "x.bin"));
    ASSERT_TRUE(decoded.is_base64) << size;
    ASSERT_EQ(decoded.bytes, data) << size;
  }
}

TEST(Mime64Decode, PythonEncodingsDecodeInPlace) {
  REQUIRE_PYTHON();
  TempDir dir;
  std::string data = testing::RandomBytes(3001, 42);
  WriteBytes(dir.Host("data"), data);
  ASSERT_EQ(testing::Python(dir.path(), R"(
import base64
data = open('data', 'rb').read()
open('mime.b64', 'wb').write(base64.encodebytes(data))
open('crlf.b64', 'wb').write(base64.encodebytes(data).replace(b'\n', b'\r\n'))
raw = base64.b64encode(data)
open('wide.b64', 'wb').write(b'\n'.join(raw[i:i + 64] for i in range(0, len(raw), 64)))
print('done')
)"),
            "done\n");
  for (const char* name : {"mime.b64", "crlf.b64", "wide.b64"}) {
    EXPECT_EQ(testing::RunTool(dir.path(), "mime64", {name}), 0) << name;
    EXPECT_EQ(ReadBytes(dir.Host(name)), data) << name;
  }
}

TEST(Mime64Decode, LenientCases) {
  struct Case {
    const char* what;
    std::string file;
    bool is_base64;
    std::string bytes;
  };
  const Case cases[] = {
      {"a header word's payload with the two = that the program appends", "0J/RgNC40LLQtdGC==\r\n",
       true, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"payload already padded, then == appended", "QUI===\r\n", true, "AB"},
      {"line == after the last data line", "QUJD\r\nREVG\r\n==\r\n", true, "ABCDEF"},
      {"blank lines before, between and after", "\r\n\r\nQUJD\r\n\r\nREVG\r\n\r\n", true, "ABCDEF"},
      {"LF line ends and trailing blanks", "QUJD  \nREVG\t\n", true, "ABCDEF"},
      {"lone CR line ends", "QUJD\rREVG\r", true, "ABCDEF"},
      {"two encodings joined, each padded", "QUI=DQo=", true, "AB\r\n"},
      {"a lone digit at the end holds no byte", "QUJDR", true, "ABC"},
      {"a part header closed by an empty line is skipped",
       "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: base64\r\n"
       "\r\nQUJD\r\n",
       true, "ABC"},
      {"a folded header line",
       "Content-Type: application/octet-stream;\r\n name=\"a\"\r\n\r\nQUJD\r\n", true, "ABC"},
      {"the encoded form of an empty file",
       "Content-Type: application/octet-stream; name=\"e\"\r\nContent-Transfer-Encoding: "
       "base64\r\n\r\n",
       true, ""},
      {"text after the data stays as text", "QUJD\r\n\r\nREPORT.TXT\r\n\r\nTotal 1 file(s)\r\n",
       true, "ABC\r\nREPORT.TXT\r\n\r\nTotal 1 file(s)\r\n"},
      {"decoded text that ends a line is not given another", "QUINCg==\r\nTotal 1 file(s)\r\n",
       true, "AB\r\nTotal 1 file(s)\r\n"},
  };
  for (const Case& c : cases) {
    Mime64Decoded decoded = DecodeMime64(c.file);
    EXPECT_EQ(decoded.is_base64, c.is_base64) << c.what;
    EXPECT_EQ(decoded.bytes, c.bytes) << c.what;
  }
}

TEST(Mime64Decode, TextThatIsNotBase64IsLeftAlone) {
  const std::string files[] = {
      "Hello, world!\r\nSecond line\r\n",
      "=?koi8-r?B?0J/R\r\n",                   // an unterminated header word
      "Re: meeting\r\n",                       // header-like, but no empty line follows
      "Re: meeting\r\n\r\nsee you there\r\n",  // header-like block, then text
      "begin 644 a.zip\r\nM86)C\r\nend\r\n",   // uuencoded
      std::string("\0\xFF\x01 garbage\r\n", 13),
      "",
      "\r\n\r\n",
  };
  for (const std::string& file : files) {
    EXPECT_FALSE(DecodeMime64(file).is_base64) << file;
  }
}

// ---- The program ----

class Mime64Program : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string data_ = testing::RandomBytes(500, 3);
};

TEST_F(Mime64Program, EncodeInPlaceOrIntoASecondFileAndDecodeBack) {
  std::string encoded = EncodeMime64(data_, "a.bin");
  WriteBytes(dir_.Host("a.bin"), data_);
  ASSERT_EQ(testing::RunTool(dir_.path(), "mime64", {"-e", "a.bin", "mime.tmp"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("mime.tmp")), encoded);
  EXPECT_EQ(ReadBytes(dir_.Host("a.bin")), data_);
  ASSERT_EQ(testing::RunTool(dir_.path(), "mime64", {"-E", dir_.Host("a.bin")}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("a.bin")), encoded);

  ASSERT_EQ(testing::RunTool(dir_.path(), "mime64", {"a.bin"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("a.bin")), data_);
  ASSERT_EQ(testing::RunTool(dir_.path(), "mime64", {"mime.tmp", "mime.tmp"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("mime.tmp")), data_);
  EXPECT_EQ(testing::Names(dir_.path()), (std::vector<std::string>{"a.bin", "mime.tmp"}));
}

TEST_F(Mime64Program, AFileThatIsNotBase64StaysAsItIs) {
  const std::string text = "Hello, world!\r\n";
  WriteBytes(dir_.Host("message.tmp"), text);
  EXPECT_NE(testing::RunTool(dir_.path(), "mime64", {"message.tmp", "message.tmp"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("message.tmp")), text);
  EXPECT_NE(testing::RunTool(dir_.path(), "mime64", {"message.tmp", "copy.tmp"}), 0);
  EXPECT_EQ(ReadBytes(dir_.Host("copy.tmp")), text);
}

// The export looks for the output file to learn whether an attachment was encoded; the one of
// the previous attachment must not pass for it.
TEST_F(Mime64Program, AMissingInputRemovesTheOldOutputAndWritesNothing) {
  WriteBytes(dir_.Host("mime.tmp"), "an earlier attachment");
  EXPECT_NE(testing::RunTool(dir_.path(), "mime64", {"-e", "gone.zip", "mime.tmp"}), 0);
  EXPECT_FALSE(testing::Exists(dir_.Host("mime.tmp")));
  EXPECT_NE(testing::RunTool(dir_.path(), "mime64", {"gone.b64"}), 0);
  EXPECT_NE(testing::RunTool(dir_.path(), "mime64", {"-e", "gone.zip"}), 0);
  EXPECT_TRUE(testing::Names(dir_.path()).empty());
}

}  // namespace
}  // namespace postrix::tools
