// Private to the tools: walking a text line by line without copying it.
#pragma once

#include <cstring>
#include <string_view>

namespace postrix::tools {

// One line of a text: bytes [start, end) without the line end; the next line starts at `next`.
struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// The lines of a text in order, from `start` (a line's first byte). A line ends at CR LF, LF,
// a lone CR or the end of the text. The line ends are found with memchr, one search for CR and
// one for LF, and each position found is kept until the walk has passed it: a text of LF lines
// is searched for CR once in all, not once per line, and a line costs no search byte by byte.
class LineWalker {
 public:
  explicit LineWalker(std::string_view text, std::size_t start = 0)
      : text_(text), pos_(start), cr_(Find('\r', start)), lf_(Find('\n', start)) {}

  // The next line; false after the last one.
  bool Next(LineSpan& span) {
    if (pos_ >= text_.size()) return false;
    if (cr_ < pos_) cr_ = Find('\r', pos_);
    if (lf_ < pos_) lf_ = Find('\n', pos_);
    const std::size_t end = cr_ < lf_ ? cr_ : lf_;
    if (end == text_.size()) {
      span = {pos_, end, end};
    } else {
      const bool crlf = end == cr_ && end + 1 < text_.size() && lf_ == end + 1;
      span = {pos_, end, end + (crlf ? 2 : 1)};
    }
    pos_ = span.next;
    return true;
  }

 private:
  // The position of the first `c` at or after `from`, or the text's size.
  std::size_t Find(char c, std::size_t from) const {
    if (from >= text_.size()) return text_.size();
    const void* at = std::memchr(text_.data() + from, c, text_.size() - from);
    return at == nullptr ? text_.size() : static_cast<const char*>(at) - text_.data();
  }

  std::string_view text_;
  std::size_t pos_;
  std::size_t cr_;  // the first CR at or after the position it was searched from
  std::size_t lf_;  // likewise the first LF
};

}  // namespace postrix::tools
