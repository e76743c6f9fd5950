#include "shell/postrix_cfg.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/cp866.h"
#include "shell/configuration.h"
#include "textui/file_loading.h"

namespace postrix {

namespace {

constexpr std::string_view kFolder = "a folder";
constexpr std::string_view kConnection = "local or modem";
constexpr std::string_view kAddressForm = "zone:net/node or zone:net/node.point";

// The field of a keyword that takes its value as written (or as a folder).
struct TextKey {
  std::string_view key;
  std::string Settings::*field;
  bool folder;
};

constexpr TextKey kTextKeys[] = {
    {"GEDPATH", &Settings::GEDPATH, true},
    {"GEDRUN", &Settings::GEDRUN, false},
    {"GEDCONFIG", &Settings::GEDCONFIG, false},
    {"GEDCOMPILE", &Settings::GEDCOMPILE, false},
    {"DOSMAIL", &Settings::DOSMAIL, true},
    {"ARCHIVE", &Settings::ARCHIVE, true},
    {"FILES", &Settings::FILES, true},
    {"NETMAIL", &Settings::NETMAIL, true},
    {"SENT", &Settings::SENT, true},
};

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  return AsciiUpper(text).find(AsciiUpper(word)) != std::string::npos;
}

// Joins the parts of a message into one string made once (a message is built for each problem
// line, so its pieces are not concatenated one temporary at a time).
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) out += part;
  return out;
}

// Levenshtein distance, for "did you mean", when it is below `limit` (at least 1); else
// `limit`. The table is kept capped at `limit`, which changes no cell below it, and only its
// cells less than `limit` from the diagonal are worked out: a cell further off costs at least
// its distance from the diagonal. The reckoning stops once a whole row has reached `limit`, as
// no later row gets cheaper than the least cell of the one before. `b` is a keyword: its row
// of the table fits on the stack.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t limit) {
  constexpr std::size_t kRow = 16;
  std::size_t small[kRow];
  std::vector<std::size_t> large;
  std::size_t* row = small;
  if (b.size() >= kRow) {
    large.resize(b.size() + 1);
    row = large.data();
  }
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = std::min(j, limit);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t low = i >= limit ? i - limit + 1 : 1;
    const std::size_t high = std::min(b.size(), i + limit - 1);
    if (low - 1 > b.size()) return limit;  // the whole row is `limit` or more off the diagonal
    std::size_t diagonal = row[low - 1];
    row[low - 1] = low == 1 ? std::min(i, limit) : limit;
    std::size_t least = row[low - 1];
    for (std::size_t j = low; j <= high; ++j) {
      const std::size_t above = row[j];
      const std::size_t replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min(std::min(std::min(above, row[j - 1]) + 1, replace), limit);
      least = std::min(least, row[j]);
      diagonal = above;
    }
    if (least >= limit) return limit;
  }
  return row[b.size()];
}

// The keywords in their order, blank-separated, for the message about an unknown one.
const std::string& KeywordList() {
  static const std::string list = [] {
    std::string made;
    for (const ConfigKeyword& k : ProgramConfigKeywords()) {
      if (!made.empty()) made += ' ';
      made += k.key;
    }
    return made;
  }();
  return list;
}

std::string_view ExpectedValue(std::string_view key) {
  for (const ConfigKeyword& k : ProgramConfigKeywords()) {
    if (k.key == key) return k.value;
  }
  return {};
}

// What an unknown first word of a line most likely meant.
std::string UnknownKeyword(std::string_view word) {
  const std::string upper = AsciiUpper(word);
  for (const ConfigKeyword& k : ProgramConfigKeywords()) {
    if (upper == k.key) {
      return Joined({"keywords are written in capitals: \"", word, "\" is ", k.key});
    }
  }
  std::string_view best;
  std::size_t best_distance = 3;  // at most two letters wrong
  for (const ConfigKeyword& k : ProgramConfigKeywords()) {
    // Words that differ in length by more than the letters allowed wrong are never near
    // (the distance is at least that difference): a long word costs no table per keyword.
    if (upper.size() + best_distance <= k.key.size() ||
        k.key.size() + best_distance <= upper.size()) {
      continue;
    }
    std::size_t d = Distance(upper, k.key, best_distance);
    if (d < best_distance) {
      best = k.key;
      best_distance = d;
    }
  }
  if (!best.empty()) {
    return Joined({"unknown keyword \"", word, "\"; did you mean ", best, "?"});
  }
  for (const ConfigKeyword& k : ProgramConfigKeywords()) {
    if (upper.starts_with(k.key)) {
      return Joined({"\"", word, "\": a blank goes between ", k.key, " and its value"});
    }
  }
  return Joined({"unknown keyword \"", word, "\"; the keywords are ", KeywordList()});
}

std::uint32_t Number(std::string_view digits, bool& ok) {
  if (digits.empty() || digits.size() > 5) ok = false;
  std::uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      return 0;
    }
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (n > 65535) ok = false;
  return n;
}

// A UTF-8 text (as a Linux editor writes it) in code page 866, or nothing when the text is
// not UTF-8 with at least one character beyond ASCII (it is then taken as code page 866).
std::optional<std::string> Utf8ToCp866(std::string_view text) {
  std::string out;
  bool wide = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || b > 0xF4 || i + n > text.size()) return std::nullopt;
    char32_t code = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (c & 0x3F);
    }
    std::optional<std::uint8_t> byte = Cp866FromUnicode(code);
    out += byte ? static_cast<char>(*byte) : '?';
    wide = true;
    i += n;
  }
  if (!wide) return std::nullopt;
  return out;
}

// One keyword line: the value after the keyword and its blanks, taken into `s`; the problem
// when the value is missing or of the wrong form.
std::optional<std::string> TakeValue(std::string_view key, std::string_view value, Settings& s) {
  if (key == "CONTACT") {  // the one keyword whose value may be empty
    std::optional<std::string> cp866 = Utf8ToCp866(value);
    s.CONTACT = cp866 ? *cp866 : std::string(value);
    return std::nullopt;
  }
  if (value.find_first_not_of(" \t") == std::string_view::npos) {
    return Joined({key, " needs a value: ", ExpectedValue(key)});
  }
  for (const TextKey& k : kTextKeys) {
    if (k.key == key) {
      s.*k.field = k.folder ? WithBackslash(std::string(value)) : std::string(value);
      return std::nullopt;
    }
  }
  if (key == "CONNECTION") {
    if (ContainsNoCase(value, "local")) {
      s.ConnectionScript = "_local.bat";
    } else if (ContainsNoCase(value, "modem")) {
      s.ConnectionScript = "_modem.bat";
    } else {
      return Joined({"CONNECTION \"", value,
                     "\": expected local (the network script _local.bat) or modem (the dial-up "
                     "script _modem.bat)"});
    }
  } else if (key == "LOGFILE") {
    s.LOGFILE = std::string(value);
  } else if (key == "GATEADDRESS") {
    std::string_view address = value.substr(0, value.find_last_not_of(" \t") + 1);
    if (!IsFidoAddress(address)) {
      return Joined(
          {"GATEADDRESS \"", value, "\": expected ", kAddressForm, ", for example 2:5020/4441"});
    }
    s.GateAddress = std::string(address);
  }
  return std::nullopt;
}

std::optional<std::string> ReadLine(std::string_view line, Settings& s) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == ';' || line[first] == '#') {
    return std::nullopt;
  }
  if (line.starts_with("FAKEORIGIN")) {
    s.FAKEORIGIN = true;
    return std::nullopt;
  }
  if (first > 0) {
    return Joined({"a keyword begins at the first character of its line: \"", line, "\""});
  }
  const std::size_t end = std::min(line.size(), line.find_first_of(" \t"));
  const std::string_view word = line.substr(0, end);
  const auto& keys = ProgramConfigKeywords();
  if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.key == word; })) {
    return UnknownKeyword(word);
  }
  std::string_view value = line.substr(end);
  value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
  return TakeValue(word, value, s);
}

}  // namespace

const std::vector<ConfigKeyword>& ProgramConfigKeywords() {
  static const std::vector<ConfigKeyword> keywords = {
      {"GEDPATH", kFolder},
      {"GEDRUN", "the command that starts GoldED"},
      {"GEDCONFIG", "the GoldED configuration's file name in GEDPATH"},
      {"GEDCOMPILE", "GoldED's compile program in GEDPATH"},
      {"DOSMAIL", kFolder},
      {"ARCHIVE", kFolder},
      {"FILES", kFolder},
      {"NETMAIL", kFolder},
      {"SENT", kFolder},
      {"CONNECTION", kConnection},
      {"FAKEORIGIN", "no value"},
      {"LOGFILE", "a file name (NUL for no log)"},
      {"GATEADDRESS", kAddressForm},
      {"CONTACT", "a text"},
  };
  return keywords;
}

std::vector<ConfigLineProblem> ReadProgramConfig(std::string_view text, Settings& s) {
  s.LOGFILE = "NUL";
  s.GateAddress = std::string(kDefaultGateAddress);
  s.CONTACT.reset();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<ConfigLineProblem> problems;
  std::size_t pos = 0;
  std::string scratch;  // a line that holds NUL bytes, without them
  for (int number = 1; pos < text.size(); ++number) {
    const std::string_view line = NextTextLine(text, pos, scratch);
    if (std::optional<std::string> problem = ReadLine(line, s)) {
      problems.push_back({number, std::move(*problem)});
    }
  }
  return problems;
}

bool IsFidoAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return false;
  }
  const std::size_t dot = text.find('.', slash);
  bool ok = true;
  const std::uint32_t zone = Number(text.substr(0, colon), ok);
  Number(text.substr(colon + 1, slash - colon - 1), ok);
  Number(text.substr(slash + 1, dot == std::string_view::npos ? dot : dot - slash - 1), ok);
  if (dot != std::string_view::npos) Number(text.substr(dot + 1), ok);
  return ok && zone >= 1;
}

std::string DefaultContactLine(std::string_view gate_address) {
  return "Support: postrix@gate.fidonet.example " + std::string(gate_address);
}

}  // namespace postrix
