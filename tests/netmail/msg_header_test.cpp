#include "netmail/msg_header.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "testkit/test_program.h"

namespace postrix {
namespace {

using testkit::TestProgram;
using namespace std::string_literals;

std::string Nuls(std::size_t n) {
  return std::string(n, '\0');
}

// A header as GoldED leaves one: NUL-padded texts, a date with its NUL, little-endian words.
std::string GoldedHeader(std::uint16_t attribute) {
  std::string h;
  h += "Ivan Petrov" + Nuls(25);
  h += "Gate Email-Fido" + Nuls(21);
  h += "Hello" + Nuls(67);
  h += std::string("05 Aug 02  12:34:56") + Nuls(1);
  // timesRead 1, destNode 4441, origNode 12, cost 0, origNet 5020, destNet 5020, zones 2,
  // points 0 and 7, replyTo 0, attribute, nextReply 0.
  const std::uint16_t words[] = {1, 4441, 12, 0, 5020, 5020, 2, 2, 0, 7, 0, attribute, 0};
  for (std::uint16_t w : words) {
    h += static_cast<char>(w & 0xFF);
    h += static_cast<char>(w >> 8);
  }
  return h;
}

TEST(MsgHeader, FieldsDecodeAtTheirOffsetsAndEncodeBackByteForByte) {
  const std::string bytes = GoldedHeader(0x0181);
  ASSERT_EQ(bytes.size(), kMsgHeaderSize);
  MsgHeader h = DecodeMsgHeader(bytes);
  EXPECT_EQ(MsgFieldText(h.fromUserName), "Ivan Petrov");
  EXPECT_EQ(MsgFieldText(h.toUserName), "Gate Email-Fido");
  EXPECT_EQ(MsgFieldText(h.subject), "Hello");
  EXPECT_EQ(MsgFieldText(h.dateTime), "05 Aug 02  12:34:56");
  EXPECT_EQ(h.timesRead, 1);
  EXPECT_EQ(h.destNode, 4441);
  EXPECT_EQ(h.origNode, 12);
  EXPECT_EQ(h.origNet, 5020);
  EXPECT_EQ(h.destNet, 5020);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origPoint, 7);
  EXPECT_EQ(h.attribute, 0x0181);
  EXPECT_EQ(EncodeMsgHeader(h), bytes);
}

TEST(MsgHeader, EveryByteValueSurvivesARoundTrip) {
  // Control bytes, bytes after a NUL and high bytes in every field.
  std::string bytes(kMsgHeaderSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 256);
  EXPECT_EQ(EncodeMsgHeader(DecodeMsgHeader(bytes)), bytes);
}

TEST(MsgHeader, IntegersAreSignedLittleEndian) {
  MsgHeader h;
  h.origNet = -1;
  h.destNet = 32767;
  h.attribute = 0x8185;
  const std::string bytes = EncodeMsgHeader(h);
  EXPECT_EQ(bytes.substr(172, 2), "\xFF\xFF");
  EXPECT_EQ(bytes.substr(174, 2), "\xFF\x7F");
  EXPECT_EQ(bytes.substr(186, 2), "\x85\x81");
  EXPECT_EQ(DecodeMsgHeader(bytes).origNet, -1);
}

TEST(MsgHeader, WriterCutsToTheFieldAndFillsWithBlanksOrTheGivenNuls) {
  MsgHeader h;
  h.fromUserName = "Ivan";
  h.toUserName = "Olga" + Nuls(36);  // how the import stores a name
  h.subject = std::string(80, 'S');
  h.dateTime = std::string("15 Oct 02  09:05");  // a short date result
  const std::string bytes = EncodeMsgHeader(h);
  EXPECT_EQ(bytes.substr(0, 36), "Ivan" + std::string(32, ' '));
  EXPECT_EQ(bytes.substr(36, 36), "Olga" + Nuls(32));
  EXPECT_EQ(bytes.substr(72, 72), std::string(72, 'S'));  // no NUL terminator
  EXPECT_EQ(bytes.substr(144, 20), "15 Oct 02  09:05    ");
  EXPECT_EQ(bytes.substr(164), Nuls(26));  // an empty record has zero words
}

TEST(MsgHeader, FieldTextReadsUpToTheFirstNulThenBlanksControlsAndTrims) {
  struct Case {
    std::string field, text, note;
  } cases[] = {
      {std::string(72, 'x'), std::string(72, 'x'), "full width, no NUL: read whole"},
      {"Ivan" + Nuls(1) + "old name" + Nuls(23), "Ivan", "junk after the NUL is not read"},
      {"  Ivan Petrov   " + Nuls(20), "Ivan Petrov", "blanks trimmed"},
      {"\tIvan\x01Petrov\x1F" + Nuls(10), "Ivan Petrov", "controls become blanks"},
      {Nuls(36), "", "an empty field"},
      {"\x8F\xE0\xA8\xA2\xA5\xE2" + Nuls(30), "\x8F\xE0\xA8\xA2\xA5\xE2", "code page 866 kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(MsgFieldText(c.field), c.text) << c.note;
}

TEST(MsgHeader, FullWidthSubjectSurvivesWriteAndRead) {
  TestProgram t;
  const std::string subject(72, 'Z');
  MsgHeader h;
  h.subject = subject + Nuls(72);
  CreateMessage(t.p, "1.msg", h).Close();
  EXPECT_EQ(t.dir.Read("1.msg").size(), kMsgHeaderSize);
  EXPECT_EQ(MsgFieldText(ReadMsgHeader(t.p, "1.msg").subject), subject);
}

TEST(MsgHeader, RewriteClearingLocalKeepsEveryOtherByte) {
  TestProgram t;
  // A body with every kind of line end and a trailing NUL, as GoldED writes it.
  const std::string body = "\x01MSGID: 2:5020/12.7 1234abcd\r\nText\r\nmore\nlines\r\0"s;
  const std::string original = GoldedHeader(0xFFFF) + body;
  t.dir.Write("netmail/57.msg", original);

  MsgHeader h = ReadMsgHeader(t.p, "NETMAIL\\57.MSG");
  h.attribute &= static_cast<std::uint16_t>(~kAttrLocal);
  WriteMsgHeader(t.p, "NETMAIL\\57.MSG", h);

  std::string expected = original;
  expected[187] = static_cast<char>(0xFE);  // 0xFEFF: only the Local bit went
  EXPECT_EQ(t.dir.Read("netmail/57.msg"), expected);
}

TEST(MsgHeader, ReadingAMissingMessageFailsWithoutCreatingIt) {
  TestProgram t;
  try {
    ReadMsgHeader(t.p, "netmail\\9.msg");
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kErrFileNotFound);
  }
  EXPECT_FALSE(t.dir.Exists("netmail/9.msg"));
}

TEST(MsgHeader, ShortFileReadsMissingHeaderBytesAsNul) {
  TestProgram t;
  t.dir.Write("1.msg", "Ivan");
  MsgHeader h = ReadMsgHeader(t.p, "1.msg");
  EXPECT_EQ(MsgFieldText(h.fromUserName), "Ivan");
  EXPECT_EQ(h.attribute, 0);
}

TEST(MsgBody, LinesFollowTheTextLineRule) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;
    std::string note;
  } cases[] = {
      {"abc\r\ndef\r\0"s, {"abc", "def", ""}, "CR LF, CR only, then GoldED's NUL"},
      {"one\ntwo\nthree\n", {"one\ntwo\nthree\n"}, "LF-only line ends stay in one line"},
      {"a\0b\0\r\nc"s, {"ab", "c"}, "NULs dropped anywhere; the end of the file ends a line"},
      {"x\r\r\ny", {"x", "", "y"}, "an empty line between"},
      {"\r\n", {""}, "one empty line"},
      {"a\r\n\nb", {"a", "\nb"}, "an LF after a CR LF begins the next line"},
      {"\0"s, {""}, "a NUL alone is an empty line"},
      {"", {}, "no body at all"},
  };
  for (const Case& c : cases) {
    TestProgram t;
    t.dir.Write("5.msg", GoldedHeader(0) + c.body);
    EXPECT_EQ(MsgBodyLines(t.p, "5.msg"), c.lines) << c.note;
    EXPECT_EQ(MsgBodyLinesOf(GoldedHeader(0) + c.body), c.lines) << c.note << " (bytes)";
  }
}

TEST(MsgBody, CreatedMessageIsHeaderThenCrLfLinesWithNoTrailingNul) {
  TestProgram t;
  t.dir.MakeDir("netmail");
  MsgHeader h = DecodeMsgHeader(GoldedHeader(kImportedAttributes));
  TextWriter w = CreateMessage(t.p, "netmail\\13.msg", h);
  w.WriteLine("\x01INTL 2:5020/12 2:5020/4441");
  w.WriteLine("Hello");
  w.Close();
  EXPECT_EQ(t.dir.Read("netmail/13.msg"),
            GoldedHeader(0x0085) + "\x01INTL 2:5020/12 2:5020/4441\r\nHello\r\n");
  EXPECT_EQ(MsgBodyLines(t.p, "netmail\\13.msg"),
            (std::vector<std::string>{"\x01INTL 2:5020/12 2:5020/4441", "Hello"}));
}

TEST(MsgBody, SpecialLines) {
  EXPECT_TRUE(IsKludgeLine("\x01MSGID: 1"));
  EXPECT_FALSE(IsKludgeLine(" \x01MSGID"));
  EXPECT_FALSE(IsKludgeLine(""));
  EXPECT_EQ(KludgeKeyword("\x01Subject: Hi there"), "Subject:");
  EXPECT_EQ(KludgeKeyword("\x01"
                          "FMPT 7"),
            "FMPT");
  EXPECT_EQ(KludgeKeyword("\x01NOBLANK"), "NOBLANK");
  EXPECT_EQ(KludgeKeyword("plain"), "");

  EXPECT_TRUE(IsTearline("--- GoldED 3.0"));
  EXPECT_EQ(TearlineText("--- GoldED 3.0"), "GoldED 3.0");
  EXPECT_TRUE(IsTearline("--- "));
  EXPECT_EQ(TearlineText("--- "), "");
  EXPECT_FALSE(IsTearline("---"));
  EXPECT_FALSE(IsTearline("----- x"));

  EXPECT_TRUE(IsOriginLine(" * Origin: Home (2:5020/12.7)"));
  EXPECT_FALSE(IsOriginLine("* Origin: Home"));
  EXPECT_EQ(OriginLine("Velmora Station", "2:5020/4441"),
            " * Origin: Velmora Station (2:5020/4441)");
}

}  // namespace
}  // namespace postrix
