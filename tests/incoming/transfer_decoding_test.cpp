// The mail view's base64 and quoted-printable decoders against GMime's, the decoders they
// stand in for: the same bytes for the same pieces, on the odd inputs mails carry (padding in
// the middle or at a piece's end, bytes outside the alphabet, broken escapes, soft breaks cut
// by a piece's end) and on many random ones.
#include "incoming/transfer_decoding.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace postrix {
namespace {

// GMime's decoding of `pieces` in order, as the view did it (one step per piece).
std::string GMimeDecoded(GMimeContentEncoding encoding, const std::vector<std::string>& pieces) {
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, encoding);
  std::string out;
  for (const std::string& piece : pieces) {
    std::string buffer(g_mime_encoding_outlen(&state, piece.size()) + 16, '\0');
    buffer.resize(g_mime_encoding_step(&state, piece.data(), piece.size(), buffer.data()));
    out += buffer;
  }
  return out;
}

template <typename Decoder>
std::string OwnDecoded(const std::vector<std::string>& pieces) {
  Decoder decoder;
  std::string out = "kept";  // what the string held before stays in front
  for (const std::string& piece : pieces) decoder.Step(piece, out);
  EXPECT_EQ(out.substr(0, 4), "kept");
  return out.substr(4);
}

struct Case {
  const char* what;
  std::vector<std::string> pieces;
};

TEST(TransferDecoding, OddInputsDecodeAsGMimeDecodesThem) {
  const std::vector<Case> base64 = {
      {"lines of a mail", {"0J/RgNC4\r\n0LLQtdGC\r\n"}},
      {"one and two pads", {"YQ==\r\nYWI=\r\n"}},
      {"pads in the middle", {"YQ==YWJj"}},
      {"a pad ends a piece, its quartet the next", {"YW=", "I="}},
      {"a pad ends a piece that gave nothing", {"Y=", "WJj"}},
      {"bytes outside the alphabet", {"Y W\tJ-j*ZA!==", "\x80\xff"}},
      {"an unfinished quartet at the end", {"YWJjZ"}},
      {"pieces of one byte", {"Y", "W", "J", "j", "Z", "A", "=", "="}},
      {"only pads", {"====", "=="}},
  };
  for (const Case& c : base64) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OwnDecoded<Base64Decoder>(c.pieces),
              GMimeDecoded(GMIME_CONTENT_ENCODING_BASE64, c.pieces));
  }
  const std::vector<Case> quoted = {
      {"escapes of either case and a soft break", {"a =3D b=\r\n c =d0=AF\r\n"}},
      {"a soft break before an LF alone", {"a=\nb"}},
      {"escapes that are none", {"==41 =G1 =4g =\r= x", "=\rx"}},
      {"an escape cut by a piece's end", {"x=", "4", "1y=\r", "\nz"}},
      {"an escape cut by the text's end", {"x=4"}},
      {"high bytes and NULs", {std::string("\xf0=00\0=FF\xff", 10)}},
  };
  for (const Case& c : quoted) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OwnDecoded<QuotedPrintableDecoder>(c.pieces),
              GMimeDecoded(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, c.pieces));
  }
}

TEST(TransferDecoding, RandomInputsInRandomPiecesDecodeAsGMimeDecodesThem) {
  std::mt19937 random(20270102);
  // Bytes drawn mostly from those the decoders treat apart.
  const std::string common = "=\r\n \tAaZz09+/Ff-\x80\xff";
  auto text = [&](std::size_t size) {
    std::string t(size, '\0');
    for (char& c : t) {
      c = random() % 4 != 0 ? common[random() % common.size()] : static_cast<char>(random());
    }
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string whole = text(random() % 200);
    // Every other round without "=", which ends base64 data wherever it stands.
    if (round % 2 == 1) std::replace(whole.begin(), whole.end(), '=', 'Q');
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size();) {
      const std::size_t take = std::min<std::size_t>(whole.size() - at, 1 + random() % 40);
      pieces.push_back(whole.substr(at, take));
      at += take;
    }
    SCOPED_TRACE(::testing::PrintToString(pieces));
    ASSERT_EQ(OwnDecoded<Base64Decoder>(pieces),
              GMimeDecoded(GMIME_CONTENT_ENCODING_BASE64, pieces));
    ASSERT_EQ(OwnDecoded<QuotedPrintableDecoder>(pieces),
              GMimeDecoded(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, pieces));
  }
}

}  // namespace
}  // namespace postrix
