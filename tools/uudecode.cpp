// Uuencoded blocks: decoding, and writing them as new files under names that outside data
// cannot turn against the folder (no paths, no replaced files, no links followed).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "tools/text_lines.h"
#include "tools/tools.h"

namespace postrix::tools {
namespace {

constexpr std::string_view kFallbackName = "UUE.DAT";
constexpr std::size_t kMaxNameLength = 120;

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// "begin", blanks, octal digits (the mode, not used), blanks, the name. A line of text that
// merely begins with the word has no octal field and does not count.
bool ParseBegin(std::string_view line, std::string& name) {
  if (line.substr(0, 5) != "begin" || line.size() < 6 || !IsBlank(line[5])) return false;
  std::size_t pos = 5;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  std::size_t digits = pos;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '7') ++pos;
  if (pos == digits || (pos < line.size() && !IsBlank(line[pos]))) return false;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  name = std::string(line.substr(pos));
  return true;
}

int UuValue(char c) {
  return (static_cast<unsigned char>(c) - 0x20) & 0x3F;
}

// Appends the bytes of one data line; false when its count is zero (the end of the data).
// The bytes go in through a pointer into the output grown once for the line's count; the
// groups of four characters that the line holds whole are taken without a look at its end.
bool DecodeUuLine(std::string_view line, std::string& out) {
  int count = UuValue(line[0]);
  if (count == 0) return false;
  const std::size_t old_size = out.size();
  out.resize(old_size + static_cast<std::size_t>(count));
  char* write = out.data() + old_size;
  for (std::size_t i = 1; count > 0; i += 4) {
    std::uint32_t bits = 0;
    if (i + 4 <= line.size()) {
      bits = static_cast<std::uint32_t>(UuValue(line[i]) << 18 | UuValue(line[i + 1]) << 12 |
                                        UuValue(line[i + 2]) << 6 | UuValue(line[i + 3]));
    } else {
      for (std::size_t k = 0; k < 4; ++k) {
        bits = (bits << 6) |
               static_cast<std::uint32_t>(i + k < line.size() ? UuValue(line[i + k]) : 0);
      }
    }
    if (count >= 3) {
      write[0] = static_cast<char>((bits >> 16) & 0xFF);
      write[1] = static_cast<char>((bits >> 8) & 0xFF);
      write[2] = static_cast<char>(bits & 0xFF);
      write += 3;
      count -= 3;
    } else {
      for (int k = 0; count > 0; ++k, --count) {
        *write++ = static_cast<char>((bits >> (16 - 8 * k)) & 0xFF);
      }
    }
  }
  return true;
}

// A character that may stand in a file name written here: not a control character, nor one of
// "/\\*?<>|:\"". A table, as a name is looked at a character at a time.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> allowed{};
  for (int c = 0x20; c < 0x100; ++c) allowed[c] = c != 0x7F;
  for (char c : std::string_view("/\\*?<>|:\"")) allowed[static_cast<unsigned char>(c)] = false;
  return allowed;
}();

bool IsNameChar(unsigned char c) {
  return kNameChars[c];
}

// Names compare without regard to ASCII case, as FolderHasName compares them.
std::string UpperAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// The DOS device names, with any extension and in any case ("nul", "Con.txt", "COM1"): the
// program's file layer takes "NUL" for the null device, and DOS took them all for devices.
bool IsDeviceName(std::string_view name) {
  const std::string stem = UpperAscii(name.substr(0, name.find('.')));
  if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

void TrimNameEnds(std::string& name) {
  std::size_t start = 0;
  while (start < name.size() && IsBlank(name[start])) ++start;
  name.erase(0, start);
  while (!name.empty() && (IsBlank(name.back()) || name.back() == '.')) name.pop_back();
}

}  // namespace

std::vector<UuFile> UudecodeBlocks(std::string_view text) {
  std::vector<UuFile> blocks;
  enum class State { kOutside, kData, kAfterData } state = State::kOutside;
  LineWalker lines(text);
  for (LineSpan span; lines.Next(span);) {
    std::string_view line = TrimEnd(text.substr(span.start, span.end - span.start));
    std::string name;
    if (ParseBegin(line, name)) {
      blocks.push_back({std::move(name), {}});
      state = State::kData;
    } else if (state != State::kOutside && line == "end") {
      state = State::kOutside;
    } else if (state == State::kData && !line.empty()) {
      if (!DecodeUuLine(line, blocks.back().data)) state = State::kAfterData;
    }
  }
  return blocks;
}

std::string SafeLocalName(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  std::string out(name);
  for (char& c : out) {
    if (!IsNameChar(static_cast<unsigned char>(c))) c = '_';
  }
  TrimNameEnds(out);
  if (out.size() > kMaxNameLength) {
    out.resize(kMaxNameLength);
    TrimNameEnds(out);
  }
  if (out.empty()) out = kFallbackName;
  if (IsDeviceName(out)) out = "_" + out;
  return out;
}

std::string FreeName(std::string_view name, const std::function<bool(const std::string&)>& taken,
                     int* tilde_number, int* next_code) {
  constexpr int kStepsDone = 0x100;
  const int from = next_code != nullptr ? *next_code : 0;
  auto next = [next_code](int code) {
    if (next_code != nullptr) *next_code = code;
  };
  std::string candidate(name);
  const int first_step =
      candidate.empty() ? kStepsDone : static_cast<unsigned char>(name.back()) + 1;
  if (from == 0 && !taken(candidate)) {
    next(first_step);
    return candidate;
  }
  for (int code = std::max(from, first_step); code < 0x7F; ++code) {
    if (code == '9' + 1 || code == 'z' + 1) break;
    if (code >= '[' && code <= ']') continue;
    if (code == '.' || !IsNameChar(static_cast<unsigned char>(code))) continue;
    candidate.back() = static_cast<char>(code);
    if (!IsDeviceName(candidate) && !taken(candidate)) {
      next(code + 1);
      return candidate;
    }
  }
  next(kStepsDone);
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  std::string stem(name.substr(0, dot));
  std::string extension(name.substr(dot));
  for (int i = tilde_number != nullptr ? std::max(*tilde_number, 1) : 1;; ++i) {
    candidate = stem + "~" + std::to_string(i) + extension;
    if (!taken(candidate)) {
      if (tilde_number != nullptr) *tilde_number = i + 1;
      return candidate;
    }
  }
}

namespace {

// Answers 0 when all of `bytes` were written, else the errno of the failure.
int WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes `data` as the new file `name` of `folder`, whole or not at all: it is written unnamed
// (or under a temporary name where the file system has no unnamed files) and linked under its
// name when complete, so a kill or a full disk half-way never leaves part of a file under an
// attachment's name. Answers 0, EEXIST when the name is taken, or another errno.
int WriteNewFile(const std::string& folder, const std::string& name, std::string_view data) {
  const std::string path = folder + "/" + name;
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) {
    int err = WriteAllTo(fd, data);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (err == 0 &&
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      err = errno;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
  }
  const std::string temp = folder + "/.postrix-uue-" + std::to_string(getpid());
  fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int err = WriteAllTo(fd, data);
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && link(temp.c_str(), path.c_str()) != 0) err = errno;
  unlink(temp.c_str());
  return err;
}

}  // namespace

int ToolFiles::WriteNew(const std::string& folder, const std::string& name,
                        std::string_view bytes) {
  return WriteNewFile(folder, name, bytes);
}

std::vector<std::string> WriteUuencodedFiles(std::string_view text, const std::string& folder,
                                             ToolFiles& files,
                                             const std::function<bool(const std::string&)>& taken,
                                             FreeNamePlaces* places) {
  std::vector<std::string> written;
  // The names given out in this call stay taken, whether or not their file was written.
  std::unordered_set<std::string> given;
  auto taken_here = [&](const std::string& candidate) {
    return given.count(UpperAscii(candidate)) > 0 || taken(candidate);
  };
  // Each name given out, and each found taken, stays taken (`taken` never answers no for a
  // name it answered yes for), so the next of a name starts after it: many blocks of one name
  // do not try every stepped name and ~ number again.
  std::unordered_map<std::string, FreeNamePlaces::Place> next_names;
  bool failed = false;  // a file could not be written: its name may be free again later
  for (const UuFile& block : UudecodeBlocks(text)) {
    std::string base = SafeLocalName(block.name);
    auto [at, fresh] = next_names.try_emplace(base);
    if (fresh && places != nullptr) {
      if (auto kept = places->of.find(base); kept != places->of.end()) at->second = kept->second;
    }
    FreeNamePlaces::Place& next = at->second;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = FreeName(base, taken_here, &next.tilde_number, &next.next_code);
      given.insert(UpperAscii(name));
      const int err = files.WriteNew(folder, name, block.data);
      if (err == EEXIST) continue;  // appeared since it was looked up: take the next name
      if (err == 0) {
        written.push_back(name);
      } else {
        failed = true;
      }
      break;
    }
  }
  if (places != nullptr && !failed) {
    for (auto& [base, next] : next_names) places->of[base] = next;
  }
  return written;
}

std::vector<std::string> ExtractUuencoded(std::string_view text, const std::string& folder,
                                          ToolFiles& files) {
  // The folder is read once; the names written here, and any that turn up meanwhile (the
  // exclusive create finds those), are added as they come. Reading the folder for every
  // candidate made many blocks of one name take a time growing with the cube of their count.
  std::unordered_set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.insert(UpperAscii(entry->d_name));
    closedir(dir);
  }
  return WriteUuencodedFiles(text, folder, files, [&names](const std::string& candidate) {
    return names.count(UpperAscii(candidate)) > 0;
  });
}

}  // namespace postrix::tools
