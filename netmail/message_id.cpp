#include "netmail/message_id.h"

#include <cstdint>
#include <cstdio>

namespace postrix {
namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters and digits kept, every run of other bytes one dot, no dot at either end: a
// dot-atom that any mail system accepts on the left of an id.
std::string Atom(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (!IsAlnum(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '.';
    gap = false;
    out += c;
  }
  return out;
}

// The words of a kludge value, split at blanks.
std::string_view Word(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != ' ') ++pos;
  return text.substr(start, pos - start);
}

std::string Join(std::string_view left, std::string_view right) {
  if (left.empty()) return std::string(right);
  if (right.empty()) return std::string(left);
  return std::string(left) + "." + std::string(right);
}

// The origin word of a kludge value: a quoted origin runs to its closing quote, two quotes in
// it standing for one.
std::string Origin(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || text[pos] != '"') return std::string(Word(text, pos));
  std::string origin;
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != '"') {
      origin += text[pos];
    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
      origin += text[++pos];
    } else {
      ++pos;
      break;
    }
  }
  return origin;
}

// "<local@domain>" with nothing in it that a mail header cannot carry in an id.
bool IsMailId(std::string_view id) {
  if (id.size() < 5 || id.front() != '<' || id.back() != '>') return false;
  const std::string_view inner = id.substr(1, id.size() - 2);
  const std::size_t at = inner.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == inner.size()) return false;
  for (char c : inner) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || c == '<' || c == '>' || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string MessageIdFromKludge(std::string_view value, std::string_view domain) {
  std::size_t pos = 0;
  const std::string origin = Origin(value, pos);
  const std::string_view serial = Word(value, pos);
  if (IsMailId(origin)) return origin;
  const std::string left = Join(Atom(serial), Atom(origin));
  if (left.empty()) return {};
  return "<" + left + "@" + std::string(domain) + ">";
}

std::string MessageIdFromBytes(std::string_view message, std::string_view address,
                               std::string_view domain) {
  return MessageIdFromBytes({message}, address, domain);
}

std::string MessageIdFromBytes(std::initializer_list<std::string_view> parts,
                               std::string_view address, std::string_view domain) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (std::string_view part : parts) {
    for (char c : part) {
      hash ^= static_cast<std::uint8_t>(c);
      hash *= 1099511628211ull;
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "<" + Join(hex, Atom(address)) + "@" + std::string(domain) + ">";
}

std::string MessageIdDomain(std::string_view emailAddress) {
  const std::size_t at = emailAddress.find('@');
  const std::string domain =
      at == std::string_view::npos ? std::string() : std::string(emailAddress.substr(at + 1));
  std::string clean;
  for (char c : domain) {
    if (IsAlnum(c) || c == '.' || c == '-') clean += c;
  }
  return clean.empty() ? "localhost" : clean;
}

}  // namespace postrix
