#include "netmail/mailbox.h"

namespace postrix {
namespace {

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// atext of RFC 5322, the characters of an unquoted local part besides the dots.
bool IsAtext(char c) {
  return IsLetterOrDigit(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Dot-string: atoms of at least one character, one dot between two of them.
bool IsDotString(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i + 1] == '.') return false;
    } else if (!IsAtext(s[i])) {
      return false;
    }
  }
  return true;
}

// A quoted local part. Besides what RFC 5321 forbids inside the quotes, blanks, commas and
// angle brackets are refused there too: the e-mail client reads its envelope line as a list.
bool IsQuotedString(std::string_view s) {
  if (s.size() < 3 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c <= 32 || c >= 127 || c == ',' || c == '<' || c == '>') return false;
    if (c == '"') return false;
    if (c == '\\') {
      ++i;
      if (i + 1 >= s.size()) return false;  // the escape would take the closing quote
      const auto e = static_cast<unsigned char>(s[i]);
      if (e <= 32 || e >= 127 || e == ',' || e == '<' || e == '>') return false;
    }
  }
  return true;
}

// sub-domain: a letter or digit first and last, hyphens between.
bool IsLabel(std::string_view s) {
  if (s.empty() || s.size() > 63 || !IsLetterOrDigit(s.front()) || !IsLetterOrDigit(s.back())) {
    return false;
  }
  for (char c : s) {
    if (!IsLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

bool IsDomain(std::string_view s) {
  if (s.empty() || s.size() > 255) return false;
  if (s.front() == '[') {
    // An address literal: "[192.0.2.1]" or "[IPv6:2001:db8::1]".
    if (s.size() < 3 || s.back() != ']') return false;
    for (char c : s.substr(1, s.size() - 2)) {
      if (!IsLetterOrDigit(c) && c != '.' && c != ':') return false;
    }
    return true;
  }
  for (std::size_t start = 0;;) {
    const std::size_t dot = s.find('.', start);
    if (!IsLabel(s.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool IsBareMailbox(std::string_view text) {
  // The domain holds no "@"; a quoted local part may.
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  if (local.empty() || local.size() > 64 || local.front() == '-') return false;
  if (!(local.front() == '"' ? IsQuotedString(local) : IsDotString(local))) return false;
  return IsDomain(domain);
}

}  // namespace postrix
