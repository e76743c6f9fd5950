// The name rules of DOS paths on the host.
#include "platform/host_names.h"

#include "platform/files.h"

namespace postrix {
namespace hostfs {

char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool HasDrive(std::string_view dos_path) {
  return dos_path.size() >= 2 && dos_path[1] == ':' &&
         ((dos_path[0] >= 'a' && dos_path[0] <= 'z') || (dos_path[0] >= 'A' && dos_path[0] <= 'Z'));
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::size_t LastSeparator(std::string_view dos_path) {
  for (std::size_t i = dos_path.size(); i-- > 0;) {
    if (IsSeparator(dos_path[i])) return i;
  }
  return std::string_view::npos;
}

std::pair<std::string_view, std::string_view> SplitPattern(std::string_view dos_pattern) {
  std::size_t split = LastSeparator(dos_pattern);
  std::size_t name_at = split != std::string_view::npos ? split + 1 : HasDrive(dos_pattern) ? 2 : 0;
  return {dos_pattern.substr(0, name_at), dos_pattern.substr(name_at)};
}

}  // namespace hostfs

namespace {

using hostfs::FoldAscii;

// Where the first "*" or "?" of `pattern` is from `from` on; npos when there is none.
std::size_t FindWildcard(std::string_view pattern, std::size_t from) {
  for (std::size_t i = from; i < pattern.size(); ++i) {
    if (pattern[i] == '*' || pattern[i] == '?') return i;
  }
  return std::string_view::npos;
}

// "*" matches any run of characters (dots included), "?" exactly one; letters fold.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  // "*" with a plain tail ("*.msg"), the shape of nearly every listing's pattern, without the
  // general walk.
  if (!pattern.empty() && pattern[0] == '*' && FindWildcard(pattern, 1) == std::string_view::npos) {
    const std::string_view tail = pattern.substr(1);
    return name.size() >= tail.size() &&
           hostfs::EqualNoCase(name.substr(name.size() - tail.size()), tail);
  }
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string FileNamePart(std::string_view path) {
  std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// DOS gives a name without a dot an empty extension, so "NAME.*" (and "*.*") and "NAME."
// also match it.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (GlobMatch(pattern, name)) return true;
  if (name.find('.') != std::string_view::npos) return false;
  if (pattern.ends_with(".*")) return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.ends_with(".")) return GlobMatch(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

}  // namespace postrix
