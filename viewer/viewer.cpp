/*
 * Shows a LineBuffer on the full screen for reading, with scrolling, paging, search and a
 * percentage of the position. ViewVC builds a Viewer whose Run draws the title bar, then reads
 * keys and hands them to Act until Esc or F10. The state is a window of lines, top_ to bottom_,
 * always moved as a pair. One-line steps scroll the screen and print a single line, while larger
 * moves go through Redraw, which picks the percentage by last_key_. Search moves the window and
 * leaves a highlight for the Redraw it then calls.
 */
#include "viewer/viewer.h"

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "textui/help.h"
#include "textui/input_line.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kBarAttr = 0x30;
constexpr int kDesktopAttr = 0x10;
constexpr int kTextAttr = 0x1B;
constexpr int kHighlightAttr = 0x1E;
constexpr int kMatchAttr = 0x30;
// The direction sits in the high byte and callers put the row count in the low one: kScrollUp | 1
// is 0x0601.
constexpr int kScrollUp = 6 << 8;
constexpr int kScrollDown = 7 << 8;

class Viewer {
 public:
  // n_ is computed from r_, so r_ must stay declared before it. On 25 rows r_ is 23 and the text
  // fills rows 2 to 24; a 5-line text gets n_ = 23, so a full window always fits.
  Viewer(Program& p, std::string_view path, const LineBuffer& lines)
      : p_(p),
        con_(p.console),
        lines_(lines),
        r_(p.ScreenRows - 2),
        n_(std::max(lines.Count(), r_)),
        name_(FileNamePart(path)) {}

  void Run() {
    con_.SetCursorVisible(false);
    PutText(con_, 1, 1, std::string(80, ' '), kBarAttr);
    PutText(con_, 1, 1, "View: " + name_, kBarAttr);
    std::string count = lines_.Count() > 0 ? std::to_string(lines_.Count()) : "";
    PutText(con_, 1, 63, count + " Lines", kBarAttr);
    p_.EditColumn = 1;
    top_ = 1;
    bottom_ = r_;
    Redraw();
    for (;;) {
      // Stored before Act runs, because Redraw reads it. At the first Redraw it is still 0, which
      // keeps pct_ at its starting 0 unless the whole text fits.
      last_key_ = ReadKey(p_).code;
      if (last_key_ == kKeyEsc || last_key_ == kKeyF10) return;
      Act(last_key_);
    }
  }

 private:
  // Line k of the text; the lines past the loaded ones are blank.
  std::string_view Line(int k) const {
    return k <= lines_.Count() ? std::string_view(lines_.Line(k)) : std::string_view(blank_);
  }

  void Act(int key) {
    switch (key) {
      case kKeyUp:
        if (top_ > 1) {
          --top_;
          --bottom_;
          ScrollRegion(con_, 2, 1, r_ + 1, 80, kTextAttr, kScrollDown | 1);
          PrintLine(top_, 2);
          pct_ = PercentRounded(top_, n_);
          if (pct_ <= 10) pct_ = 0;
          ShowPosition();
        }
        break;
      case kKeyDown:
        if (bottom_ < n_) {
          ++top_;
          ++bottom_;
          ScrollRegion(con_, 2, 1, r_ + 1, 80, kTextAttr, kScrollUp | 1);
          PrintLine(bottom_, r_ + 1);
          pct_ = PercentRounded(bottom_, n_);
          if (pct_ > 90) pct_ = 100;
          ShowPosition();
        }
        break;
      case kKeyPgUp:
        if (top_ > 1) {
          // A page is one line less than the window, so one line of the old page stays in view.
          top_ -= r_ - 1;
          bottom_ -= r_ - 1;
          if (top_ < 1) {
            top_ = 1;
            bottom_ = r_;
          }
          Redraw();
        }
        break;
      case kKeyPgDn:
        if (bottom_ < n_) {
          top_ += r_ - 1;
          bottom_ += r_ - 1;
          if (bottom_ > n_) {
            bottom_ = n_;
            // This cannot fall below 1, since n_ is at least r_.
            top_ = n_ - r_ + 1;
          }
          Redraw();
        }
        break;
      case kKeyHome:
      case kKeyCtrlHome:
        if (top_ > 1) {
          top_ = 1;
          bottom_ = r_;
          Redraw();
        }
        break;
      case kKeyEnd:
      case kKeyCtrlEnd:
        if (bottom_ < n_) {
          top_ = n_ - r_ + 1;
          bottom_ = n_;
          Redraw();
        }
        break;
      case kKeyF1:
        HelpWindow(p_, 2);
        break;
      case kKeyF7:
        Search();
        break;
      default:
        break;
    }
  }

  void PrintLine(int k, int row) {
    con_.SetCursor(row, 1);
    PrintHighlighted(con_, Line(k), kTextAttr, kHighlightAttr);
  }

  void ShowPosition() {
    std::string text = std::to_string(pct_);
    // The min keeps the unsigned subtraction from wrapping. "7" gets two blanks and "100" none, so
    // the sign stays in column 79.
    text.insert(0, 3 - std::min<std::size_t>(3, text.size()), ' ');
    PutText(con_, 1, 76, text + "%", kBarAttr);
  }

  void Redraw() {
    ScrollRegion(con_, 2, 1, r_ + 1, 80, kDesktopAttr, kScrollDown | r_);
    switch (last_key_) {
      case kKeyDown:
      case kKeyPgDn:
        pct_ = PercentRounded(bottom_, n_);
        break;
      case kKeyUp:
      case kKeyPgUp:
      case kKeyF7:
        pct_ = PercentRounded(top_, n_);
        break;
      case kKeyHome:
      case kKeyCtrlHome:
        pct_ = 0;
        break;
      case kKeyEnd:
      case kKeyCtrlEnd:
        pct_ = 100;
        break;
      default:
        break;
    }
    // A text that fits on one screen reads 100 whatever key was pressed.
    if (n_ <= r_) pct_ = 100;
    if (pct_ < 10) pct_ = 0;
    ShowPosition();
    for (int k = top_; k <= bottom_; ++k) PrintLine(k, k - top_ + 2);
    if (highlight_row_ > 0) {
      PaintRegion(con_, highlight_row_, highlight_from_, highlight_row_, highlight_to_, kMatchAttr);
      // Cleared once painted, or the next redraw would mark the same screen spot over other text.
      highlight_row_ = 0;
    }
  }

  // Searches upper-case copies of the text from the window's bottom line on, wrapping around.
  void Search() {
    int key = SearchPrompt(p_, " View ", p_.SearchText);
    p_.EditColumn = 0;
    if (key != kKeyEnter || p_.SearchText.empty()) return;
    const int v = (p_.ScreenRows - 25) / 2;
    // 12 rows of 78 columns at two bytes a cell, and 4 bytes more: 1876 in all.
    std::string saved(4 + 2 * 78 * 12, '\0');
    SaveRegion(con_, v + 6, 2, v + 17, 79, saved);
    MessageBox(p_, " Edit ", p_.SearchText, "", "", "", 1);

    std::string wanted = p_.SearchText;
    ChangeCase(wanted, 1);
    int found = 0, at = 0;
    for (int i = 0; i < n_ && found == 0; ++i) {
      // Visits each line once, beginning with bottom_ itself: with 100 lines and bottom_ 98 the
      // order is 98, 99, 100, 1, 2 and so on to 97.
      int k = (bottom_ - 1 + i) % n_ + 1;
      // Upper-casing is done on a copy, so the text on view keeps its case.
      std::string line(Line(k));
      ChangeCase(line, 1);
      at = Instr(1, line, wanted);
      if (at > 0) found = k;
    }
    if (found == 0) {
      MessageBox(p_, " Edit ", p_.SearchText, " Ok ", "", "", 2);
      RestoreRegion(con_, 0, 0, saved);
      return;
    }
    top_ = found;
    bottom_ = found + r_ - 1;
    int h = 1;
    if (bottom_ > n_) {
      h = bottom_ - n_ + 1;
      bottom_ = n_;
      top_ = n_ - r_ + 1;
    }
    // Bytes 255 switch colours and take no room on the screen.
    std::string_view line = Line(top_ + h - 1);
    int hidden = static_cast<int>(std::count(line.begin(), line.begin() + at, '\xFF'));
    // Text starts on screen row 2, hence h + 1. A 5-letter match at position 12 after two hidden
    // bytes covers columns 10 to 14.
    highlight_row_ = h + 1;
    highlight_from_ = at - hidden;
    highlight_to_ = at - hidden + static_cast<int>(p_.SearchText.size()) - 1;
    RestoreRegion(con_, 0, 0, saved);
    Redraw();
  }

  Program& p_;
  Console& con_;
  const LineBuffer& lines_;
  const int r_;  // text rows on the screen
  const int n_;  // lines to move over: the loaded ones, at least a screenful
  std::string name_;
  const std::string blank_ = std::string(LineBuffer::kWidth, ' ');
  // Once Run has set them, bottom_ is top_ + r_ - 1 between keys, and both lie within 1 to n_.
  int top_ = 1, bottom_ = 1;
  int pct_ = 0;
  int last_key_ = 0;
  // Screen coordinates; row 0 means there is nothing to mark.
  int highlight_row_ = 0, highlight_from_ = 0, highlight_to_ = 0;
};

}  // namespace

// Exact halves go to the even number: 1 of 8 (12.5) gives 12, 3 of 8 (37.5) gives 38. `whole` must
// not be zero. The wide type keeps part * 100 from overflowing an int.
int PercentRounded(int part, int whole) {
  long long scaled = static_cast<long long>(part) * 100;
  long long quotient = scaled / whole, rest = scaled % whole;
  if (2 * rest > whole || (2 * rest == whole && quotient % 2 == 1)) ++quotient;
  return static_cast<int>(quotient);
}

void ViewVC(Program& p, std::string_view path, const LineBuffer& lines) {
  Viewer(p, path, lines).Run();
}

}  // namespace postrix
