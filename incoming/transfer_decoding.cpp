#include "incoming/transfer_decoding.h"

#include <array>
#include <bit>
#include <cstring>

namespace postrix {
namespace {

constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

// The value of each byte in the base64 alphabet; kPad for "=".
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  values['='] = kPad;
  return values;
}();

// The value of each byte at each place of a quartet, shifted where it goes in the quartet's 24
// bits; kNotInQuartet (a bit above them) for a byte outside the alphabet and for "=".
constexpr std::uint32_t kNotInQuartet = 1u << 31;
using QuartetTable = std::array<std::uint32_t, 256>;
constexpr std::array<QuartetTable, 4> kQuartetBits = [] {
  std::array<QuartetTable, 4> tables{};
  for (int place = 0; place < 4; ++place) {
    for (int b = 0; b < 256; ++b) {
      const std::uint8_t value = kBase64Values[b];
      tables[place][b] =
          (value & 0xC0) != 0 ? kNotInQuartet : std::uint32_t{value} << (18 - 6 * place);
    }
  }
  return tables;
}();

// The value of each hex digit of either case; -1 for the other bytes.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values['A' + i] = static_cast<std::int8_t>(10 + i);
    values['a' + i] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

int HexValue(char c) {
  return kHexValues[static_cast<unsigned char>(c)];
}

}  // namespace

void Base64Decoder::Step(std::string_view piece, std::string& out) {
  if (ended_) return;
  const std::size_t start = out.size();
  // Every four alphabet bytes, the unfinished quartet's included, give three; one byte more
  // is room for a whole quartet's four-byte store (the last of its bytes is written again or
  // cut off at the end).
  out.resize(start + (piece.size() + 3) / 4 * 3 + 1);
  char* const first = out.data() + start;
  char* o = first;
  const auto* in = reinterpret_cast<const unsigned char*>(piece.data());
  const auto* const end = in + piece.size();
  std::uint32_t bits = bits_;
  int count = count_;
  while (in < end) {
    // Whole quartets of alphabet bytes, the common case, four bytes at a time: a line's run of
    // them in one loop, each quartet's bits by four look-ups.
    if (count == 0) {
      while (end - in >= 4) {
        const std::uint32_t quartet = kQuartetBits[0][in[0]] | kQuartetBits[1][in[1]] |
                                      kQuartetBits[2][in[2]] | kQuartetBits[3][in[3]];
        if ((quartet & kNotInQuartet) != 0) break;
        if constexpr (std::endian::native == std::endian::little) {
          // The three bytes in order, by one store of four.
          const std::uint32_t bytes = __builtin_bswap32(quartet << 8);
          std::memcpy(o, &bytes, 4);
        } else {
          o[0] = static_cast<char>(quartet >> 16);
          o[1] = static_cast<char>(quartet >> 8);
          o[2] = static_cast<char>(quartet);
        }
        o += 3;
        in += 4;
      }
      if (in == end) break;
    }
    const std::uint8_t value = kBase64Values[*in++];
    if (value == kNotBase64) continue;
    if (value == kPad) {
      // The data ends: two or three bytes of a quartet give one or two.
      if (count == 2) *o++ = static_cast<char>(bits >> 4);
      if (count == 3) {
        *o++ = static_cast<char>(bits >> 10);
        *o++ = static_cast<char>(bits >> 2);
      }
      ended_ = true;
      break;
    }
    bits = bits << 6 | value;
    if (++count == 4) {
      *o++ = static_cast<char>(bits >> 16);
      *o++ = static_cast<char>(bits >> 8);
      *o++ = static_cast<char>(bits);
      count = 0;
      bits = 0;
    }
  }
  bits_ = bits;
  count_ = count;
  out.resize(start + static_cast<std::size_t>(o - first));
}

void QuotedPrintableDecoder::Step(std::string_view piece, std::string& out) {
  const std::size_t start = out.size();
  // A byte gives at most one, but the one that ends an escape that is none gives three.
  out.resize(start + piece.size() + 2);
  char* const first = out.data() + start;
  char* o = first;
  const char* in = piece.data();
  const char* const end = in + piece.size();
  while (in < end) {
    if (state_ == 0) {
      // Text and whole escapes, the common case, in one run.
      while (in < end) {
        if (*in != '=') {
          *o++ = *in++;
          continue;
        }
        if (end - in < 3) break;
        const int high = HexValue(in[1]), low = HexValue(in[2]);
        if ((high | low) < 0) break;
        *o++ = static_cast<char>(high << 4 | low);
        in += 3;
      }
      if (in == end) break;
      ++in;  // a "=" that is not followed by two hex digits in this piece
      state_ = 1;
      continue;
    }
    const char c = *in++;
    if (state_ == 1) {
      if (c == '\n') {
        state_ = 0;  // a soft break before an LF alone
      } else {
        first_ = c;
        state_ = 2;
      }
      continue;
    }
    const int high = HexValue(first_), low = HexValue(c);
    if ((high | low) >= 0) {
      *o++ = static_cast<char>(high << 4 | low);
    } else if (c != '\n' || first_ != '\r') {  // not a soft break before CR LF
      *o++ = '=';
      *o++ = first_;
      *o++ = c;
    }
    state_ = 0;
  }
  out.resize(start + static_cast<std::size_t>(o - first));
}

}  // namespace postrix
