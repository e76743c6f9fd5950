// The decoders read outside data: random input, salted with the tokens each one looks for,
// must never crash (run under the sanitizers) and keep their promises.
#include <gtest/gtest.h>

#include <random>

#include "tools/tools.h"

namespace postrix::tools {
namespace {

std::string RandomText(std::mt19937& gen) {
  static const char* const kTokens[] = {
      "begin 644 ", "begin 0 ", "end",  "`",    "M",  "=",  "==",
      "=3D",        "=\r\n",    "\r\n", "\n",   "\r", ":",  "Content-Type: x",
      "../",        "..\\",     "C:",   "QUJD", " ",  "\t", "."};
  std::string text;
  std::size_t parts = gen() % 40;
  for (std::size_t i = 0; i < parts; ++i) {
    if (gen() % 2) {
      text += kTokens[gen() % std::size(kTokens)];
    } else {
      std::size_t n = gen() % 8;
      for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(gen() & 0xFF));
    }
  }
  return text;
}

TEST(RandomInput, DecodersNeverCrashAndNamesStayLocal) {
  std::mt19937 gen(20261222);
  for (int round = 0; round < 5000; ++round) {
    std::string text = RandomText(gen);
    SCOPED_TRACE(::testing::PrintToString(text));
    DecodeQuotedPrintable(text);
    Mime64Decoded decoded = DecodeMime64(text);
    if (!decoded.is_base64) {
      EXPECT_TRUE(decoded.bytes.empty());
    }
    for (const UuFile& block : UudecodeBlocks(text)) {
      std::string name = SafeLocalName(block.name);
      ASSERT_FALSE(name.empty());
      ASSERT_EQ(name.find_first_of("/\\:"), std::string::npos);
      ASSERT_NE(name, ".");
      ASSERT_NE(name, "..");
      ASSERT_LE(name.size(), 120u);
    }
    std::string name = SafeLocalName(text);
    ASSERT_EQ(name.find_first_of("/\\"), std::string::npos);
    ASSERT_NE(name, "..");
  }
}

}  // namespace
}  // namespace postrix::tools
