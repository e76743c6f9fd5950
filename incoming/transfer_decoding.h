// Base64 and quoted-printable bodies decoded a piece at a time, within the mail view.
//
// Each decoder gives, piece for piece, the bytes GMime's decoders give (the view decoded with
// them before, and what a mail's parts decode to must not change): bytes outside the base64
// alphabet are passed over, and the first "=" ends the data (two or three bytes of an unfinished
// quartet before it give one or two, and nothing after it counts); a quoted-printable "=" with a
// line end after it is a soft break, "=" with two hex digits one byte, anything else after a "="
// stays as written, and a "=" cut off by the end of the text is dropped. They work on the bytes in
// place, a table look-up per byte, without the per-byte library calls of the general decoders, and
// append to a string the caller keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace postrix {

class Base64Decoder {
 public:
  // Appends the bytes of `piece` to `out`; an unfinished quartet waits for the next piece.
  void Step(std::string_view piece, std::string& out);

 private:
  std::uint32_t bits_ = 0;
  int count_ = 0;       // alphabet bytes of the unfinished quartet
  bool ended_ = false;  // a "=" was read
};

class QuotedPrintableDecoder {
 public:
  // Appends the bytes of `piece` to `out`; an escape cut by the piece's end waits for the next.
  void Step(std::string_view piece, std::string& out);

 private:
  int state_ = 0;  // 0: text; 1: after "="; 2: after "=" and one byte (first_)
  char first_ = 0;
};

}  // namespace postrix
