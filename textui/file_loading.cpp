// Loading a text file into the line buffer and finding its sections.
//
// The working-memory figure is the program's fixed budget (platform/environment.h) less what
// the loaded text takes: 80 bytes a line and 45 a section entry.
//
// Lines end at CR, CR LF or LF. The files this loader opens are edited on this system too (the
// batch files are shell scripts, ended by LF alone); with CR as the only line end such a file
// would load as one line, cut after 80 characters, and a save would shorten it to that.
#include "textui/file_loading.h"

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

std::string ExpandTabs(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out.append(8, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

bool HoldsText(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

// The stored entry for a file line: the first 80 characters, padded, tabs as eight blanks, cut
// again. `cut` tells whether anything but blanks and tabs fell off in the process.
std::string StoredEntry(std::string_view line, bool& cut) {
  std::string entry = LineBuffer::Fit(line);
  cut = line.size() > LineBuffer::kWidth && HoldsText(line.substr(LineBuffer::kWidth));
  if (entry.find('\t') != std::string::npos) {
    std::string expanded = ExpandTabs(entry);
    cut = cut || HoldsText(std::string_view(expanded).substr(LineBuffer::kWidth));
    entry = expanded.substr(0, LineBuffer::kWidth);
  }
  return entry;
}

void ReadLines(Program& p, std::string_view path, LineBuffer& lines, SectionList& sections) {
  if (p.fs.Size(path) > kMaxFileBytes) throw TooLarge{};
  const std::string data = p.fs.ReadAll(path);
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::string line = NextTextLine(data, pos);
    if (lines.Count() >= kMaxLines) throw TooLarge{};
    bool cut = false;
    std::string entry = StoredEntry(line, cut);
    lines.Append(entry, cut);
    if (lines.Count() >= 4) {
      std::string section = SectionEntry(entry, lines.Count());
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
  std::string out(text.substr(0, kWidth));
  out.resize(kWidth, ' ');
  return out;
}

std::string NextTextLine(std::string_view data, std::size_t& pos) {
  std::string line;
  while (pos < data.size()) {
    char c = data[pos++];
    if (c == '\n') break;
    if (c == '\r') {
      if (pos < data.size() && data[pos] == '\n') ++pos;
      break;
    }
    if (c != '\0') line.push_back(c);
  }
  return line;
}

std::string SectionEntry(std::string_view line, int k) {
  int start = Instr(1, line, "=== ");
  if (start == 0) return {};
  int end = Instr(start + 5, line, " ===");
  if (end == 0) return {};
  std::string name = Mid(line, start + 4, end - (start + 4));
  name.resize(40, ' ');
  std::string number = std::to_string(k);
  if (number.size() < 5) number.insert(0, 5 - number.size(), ' ');
  return name + number;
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
