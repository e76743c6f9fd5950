// File loading for the editor and the viewer: a text file as numbered 80-character lines, with
// the list of its named sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// The text being edited or viewed: lines 1..Count(), each exactly 80 characters. A line also
// remembers whether the loader had to cut it (the file's line held more than the 80 characters
// kept), so that a save can warn before it writes the shortened line over the file.
class LineBuffer {
 public:
  static constexpr int kWidth = 80;

  int Count() const { return static_cast<int>(lines_.size()); }
  // Line k (1-based).
  const std::string& Line(int k) const { return lines_[k - 1]; }
  // Replaces line k by `text`, padded with blanks or cut to 80 characters.
  void SetLine(int k, std::string_view text);
  // Adds a line at the end; `cut` tells that the file's line was longer than what is kept.
  void Append(std::string_view text, bool cut = false);
  // The same for a line taken over as it is (the loader's own, already 80 wide): no copy.
  void AppendFitted(std::string text, bool cut);
  // Inserts `text` as line k (1..Count() + 1); the lines from k on move down by one.
  void Insert(int k, std::string_view text, bool cut = false);
  // Removes line k; the lines after it move up by one.
  void Erase(int k);
  void Clear();
  bool Cut(int k) const { return cut_[k - 1]; }
  // The numbers of the lines that the loader cut and that are still in the text.
  std::vector<int> CutLines() const;
  // Memory the text takes, for the free-memory figure.
  std::size_t Bytes() const { return lines_.size() * kWidth; }

  // `text` padded with blanks or cut to 80 characters.
  static std::string Fit(std::string_view text);

 private:
  std::vector<std::string> lines_;
  std::vector<bool> cut_;
};

// The sections of a file: entries of 45 characters, the name cut or padded to 40 characters
// and the line number right-aligned in 5.
using SectionList = std::vector<std::string>;

// The largest file the loader takes, in bytes, and the most lines a text can hold.
inline constexpr std::uint64_t kMaxFileBytes = 131072;
inline constexpr int kMaxLines = 32767;
// Working memory that must stay free after loading.
inline constexpr std::size_t kMinFreeAfterLoad = 32768;

// Reads the text file `path` into `lines` (lines end at CR, CR LF or LF; tabs become eight
// blanks; lines are cut or padded to 80 characters) and its section headers from line 4 on into
// `sections`, with the progress note "Reading the file". Answers -1 when loaded; 0 when the file is
// too large (over 131072 bytes, over 32767 lines, or less than 32768 bytes of working memory left)
// or cannot be read, after the box saying so. Any other failure ends the program with the fatal
// error screen.
int LoadVC(Program& p, std::string_view path, LineBuffer& lines, SectionList& sections);

// The line of `data` that starts at `pos`, up to its line end (CR, CR LF or LF), NUL bytes
// dropped; `pos` moves past the line end. The text ends when `pos` reaches the end of `data`.
std::string NextTextLine(std::string_view data, std::size_t& pos);
// The same line where it stands in `data`, or in `scratch` when it held NUL bytes to drop (valid
// until `scratch` is next changed).
std::string_view NextTextLine(std::string_view data, std::size_t& pos, std::string& scratch);

// The section entry that line `k` (already cut to 80 characters) heads, or empty when it is not
// a section header: a line holding "=== ", then a name of at least one character and " ===".
std::string SectionEntry(std::string_view line, int k);

}  // namespace postrix
