// Loading a text file into the line buffer and finding its sections.
//
// The working-memory figure is the program's fixed budget (platform/environment.h) less what
// the loaded text takes: 80 bytes a line and 45 a section entry.
//
// Lines end at CR, CR LF or LF. The files this loader opens are edited on this system too (the
// batch files are shell scripts, ended by LF alone); with CR as the only line end such a file
// would load as one line, cut after 80 characters, and a save would shorten it to that.
#include "textui/file_loading.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "platform/error.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr std::size_t kSectionBytes = 45;

enum class Outcome { kTooLarge, kCantRead };

// Error numbers that mean "too large" and "can't read"; every other number is fatal.
bool IsTooLarge(int code) {
  return code == 7 || code == 9 || code == 14;
}
bool IsCantRead(int code) {
  switch (code) {
    case 52:
    case 53:
    case 55:
    case 56:
    case 57:
    case 64:
    case 70:
    case 75:
    case 76:
    case 81:
      return true;
    default:
      return false;
  }
}

// Thrown inside the loader for a file that is too large.
struct TooLarge {};

bool HoldsText(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

// The stored entry for a file line: the first 80 characters, padded, tabs as eight blanks, cut
// again. `cut` tells whether anything but blanks and tabs fell off in the process.
std::string StoredEntry(std::string_view line, bool& cut) {
  constexpr std::size_t kWidth = LineBuffer::kWidth;
  std::string entry = LineBuffer::Fit(line);
  cut = line.size() > kWidth && HoldsText(line.substr(kWidth));
  if (entry.find('\t') == std::string::npos) return entry;
  // Each tab of the 80 characters kept becomes eight blanks, and the widened line is cut at
  // 80 again: what starts past the 80th column is cut, which loses text when it holds a
  // character other than blanks and tabs (blanks by then). Made in place of the first entry.
  char widened[kWidth];
  std::size_t column = 0;
  std::size_t taken = 0;
  for (; taken < kWidth && column < kWidth; ++taken) {
    const char c = entry[taken];
    const std::size_t wide = c == '\t' ? 8 : 1;
    for (std::size_t k = 0; k < wide && column < kWidth; ++k) {
      widened[column++] = wide == 8 ? ' ' : c;
    }
  }
  cut = cut || HoldsText(std::string_view(entry).substr(taken));
  entry.assign(widened, kWidth);
  return entry;
}

// Where the line that starts at `pos` ends: at its first CR or LF, else at the end of `data`.
// The text is searched a block at a time with memchr, never a character at a time, and no
// further than the line's own end and one block.
std::size_t LineEnd(std::string_view data, std::size_t pos) {
  constexpr std::size_t kBlock = 128;
  while (pos < data.size()) {
    const std::size_t n = std::min(kBlock, data.size() - pos);
    const char* at = data.data() + pos;
    const auto* lf = static_cast<const char*>(std::memchr(at, '\n', n));
    const auto* cr = static_cast<const char*>(std::memchr(at, '\r', lf ? lf - at : n));
    if (cr != nullptr) return pos + (cr - at);
    if (lf != nullptr) return pos + (lf - at);
    pos += n;
  }
  return data.size();
}

// The line of `data` at `pos` as it is written (NUL bytes still in it); `pos` moves past its
// line end (CR, CR LF or LF).
std::string_view NextRawLine(std::string_view data, std::size_t& pos) {
  const std::size_t end = LineEnd(data, pos);
  const std::string_view line = data.substr(pos, end - pos);
  pos = end;
  if (pos < data.size() && data[pos++] == '\r' && pos < data.size() && data[pos] == '\n') ++pos;
  return line;
}

void ReadLines(Program& p, std::string_view path, LineBuffer& lines, SectionList& sections) {
  if (p.fs.Size(path) > kMaxFileBytes) throw TooLarge{};
  const std::string data = p.fs.ReadAll(path);
  std::size_t pos = 0;
  std::string without_nul;
  while (pos < data.size()) {
    // The line is read where it stands; only one holding NUL bytes is copied, to drop them.
    std::string_view line = NextRawLine(data, pos);
    if (line.find('\0') != std::string_view::npos) {
      without_nul.assign(line);
      std::erase(without_nul, '\0');
      line = without_nul;
    }
    if (lines.Count() >= kMaxLines) throw TooLarge{};
    bool cut = false;
    std::string entry = StoredEntry(line, cut);
    lines.AppendFitted(std::move(entry), cut);
    if (lines.Count() >= 4) {
      std::string section = SectionEntry(lines.Line(lines.Count()), lines.Count());
      if (!section.empty()) sections.push_back(std::move(section));
    }
  }
  // A last section named "End..." marks the end of the sectioned part of the file.
  if (sections.size() >= 2 && FindTextNoCase(1, sections.back(), "End") > 0) sections.pop_back();
  p.memory.SetUsed(lines.Bytes() + sections.size() * kSectionBytes);
  if (p.memory.Free() < kMinFreeAfterLoad) throw TooLarge{};
}

}  // namespace

void LineBuffer::SetLine(int k, std::string_view text) {
  lines_[k - 1] = Fit(text);
}

void LineBuffer::Append(std::string_view text, bool cut) {
  lines_.push_back(Fit(text));
  cut_.push_back(cut);
}

void LineBuffer::AppendFitted(std::string text, bool cut) {
  text.resize(kWidth, ' ');  // as Fit makes it
  lines_.push_back(std::move(text));
  cut_.push_back(cut);
}

void LineBuffer::Insert(int k, std::string_view text, bool cut) {
  lines_.insert(lines_.begin() + (k - 1), Fit(text));
  cut_.insert(cut_.begin() + (k - 1), cut);
}

void LineBuffer::Erase(int k) {
  lines_.erase(lines_.begin() + (k - 1));
  cut_.erase(cut_.begin() + (k - 1));
}

void LineBuffer::Clear() {
  lines_.clear();
  cut_.clear();
}

std::vector<int> LineBuffer::CutLines() const {
  std::vector<int> out;
  for (int k = 1; k <= Count(); ++k) {
    if (cut_[k - 1]) out.push_back(k);
  }
  return out;
}

std::string LineBuffer::Fit(std::string_view text) {
  // Made at its width at once: a copy of a shorter text widened afterwards is made twice.
  std::string out(kWidth, ' ');
  text.substr(0, kWidth).copy(out.data(), kWidth);
  return out;
}

std::string NextTextLine(std::string_view data, std::size_t& pos) {
  if (pos >= data.size()) return {};
  std::string line(NextRawLine(data, pos));
  if (line.find('\0') != std::string::npos) std::erase(line, '\0');
  return line;
}

std::string_view NextTextLine(std::string_view data, std::size_t& pos, std::string& scratch) {
  if (pos >= data.size()) return {};
  const std::string_view line = NextRawLine(data, pos);
  if (line.find('\0') == std::string_view::npos) return line;
  scratch.assign(line);
  std::erase(scratch, '\0');
  return scratch;
}

std::string SectionEntry(std::string_view line, int k) {
  int start = Instr(1, line, "=== ");
  if (start == 0) return {};
  int end = Instr(start + 5, line, " ===");
  if (end == 0) return {};
  // The name between the marks cut or padded to 40, then the number right-aligned in 5, made
  // in one string.
  const std::string_view name = line.substr(start + 3, end - (start + 4));
  char digits[16];
  const auto [digits_end, error] = std::to_chars(digits, digits + sizeof digits, k);
  const auto length = static_cast<std::size_t>(digits_end - digits);
  std::string entry(40 + std::max<std::size_t>(length, 5), ' ');
  name.substr(0, 40).copy(entry.data(), 40);
  std::copy(digits, digits_end, entry.end() - static_cast<std::ptrdiff_t>(length));
  return entry;
}

int LoadVC(Program& p, std::string_view path, LineBuffer& lines, SectionList& sections) {
  Console& con = p.console;
  const int v = (p.ScreenRows - 25) / 2;
  sections.clear();
  lines.Clear();
  std::string saved(4 + 2 * 34 * 12, '\0');
  SaveRegion(con, 6 + v, 25, 17 + v, 58, saved);
  const std::string name = FileNamePart(path);
  MessageBox(p, " Edit ", name, "", "", "", 3);

  Outcome outcome;
  try {
    ReadLines(p, path, lines, sections);
    RestoreRegion(con, 0, 0, saved);
    return -1;
  } catch (const TooLarge&) {
    outcome = Outcome::kTooLarge;
  } catch (const std::bad_alloc&) {
    outcome = Outcome::kTooLarge;
  } catch (const Failure& failure) {
    if (IsTooLarge(failure.code())) {
      outcome = Outcome::kTooLarge;
    } else if (IsCantRead(failure.code())) {
      outcome = Outcome::kCantRead;
    } else {
      FatalErrorScreen(p, "LoadVC", failure.code());
    }
  }
  MessageBox(p, " Edit ", name, " Ok ", "", "", outcome == Outcome::kTooLarge ? 4 : 5);
  RestoreRegion(con, 0, 0, saved);
  return 0;
}

}  // namespace postrix
