#include "textui/input_line.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "textui/keys.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kCodeAttr = 0x1E;     // text of a line
constexpr int kCommentAttr = 0x1B;  // from the first ";" on
constexpr int kStatusAttr = 0x30;   // the editor's status row
constexpr int kModifiedCol = 39;    // "*" on the status row
constexpr int kColumnCol = 56;      // cursor column on the status row
constexpr int kEmpty = -1;          // a cell that holds nothing (not even a blank)

std::string WithoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The field's cells 1..W. An empty cell contributes nothing to the shown text, a blank cell a
// blank: deleting writes a blank into the last cell, so that printing the shown text again
// covers the character that moved away.
class Field {
 public:
  Field(int width, std::string_view text) : cells_(width + 1, kEmpty) {
    for (int k = 1; k <= width && k <= static_cast<int>(text.size()); ++k) {
      cells_[k] = static_cast<unsigned char>(text[k - 1]);
    }
  }
  int Width() const { return static_cast<int>(cells_.size()) - 1; }
  int& operator[](int k) { return cells_[k]; }
  std::string Shown() const {
    std::string out;
    for (int k = 1; k <= Width(); ++k) {
      if (cells_[k] != kEmpty) out += static_cast<char>(cells_[k]);
    }
    return out;
  }
  // Cells from..W move one place left; cell W becomes a blank.
  void PullLeft(int from) {
    for (int k = from; k <= Width(); ++k) cells_[k - 1] = cells_[k];
    cells_[Width()] = ' ';
  }
  // Cells from..to-1 move one place right, the last one first.
  void PushRight(int from, int to) {
    for (int k = to; k > from; --k) cells_[k] = cells_[k - 1];
  }

 private:
  std::vector<int> cells_;
};

class LineEditor {
 public:
  LineEditor(Program& p, int row, int col, int width, std::string& text)
      : p_(p), con_(p.console), row_(row), col_(col), field_(width, text), text_(text) {
    // A negative column asks for editor mode.
    if (p.EditColumn < 0) {
      p.EditColumn = -p.EditColumn;
      editor_mode_ = true;
    }
    original_ = text.substr(0, std::min<std::size_t>(text.size(), width));
    length_ = static_cast<int>(original_.size());
    int& c = p.EditColumn;
    if (c == 0) c = 1;
    if (c > length_ + 1) c = length_ + 1;
    if (c > width) c = width;
    plain_attr_ = con_.At(row, col).attr;
    shown_ = WithoutTrailingBlanks(field_.Shown());
  }

  int Run() {
    Display();
    for (;;) {
      if (editor_mode_) ShowColumn();
      con_.SetCursorShape(CursorShape::kUnderline);
      con_.SetCursorVisible(true);
      con_.SetCursor(row_, col_ + C() - 1);
      KeyPress key = ReadKey(p_, true);
      if (key.pasted && key.code != kKeyChar) {
        // Pasted text is typed: a tab as the loader reads one (eight blanks); a line end
        // breaks the editor's line, and in a one-line field stands as a blank.
        if (key.code == kKeyTab || !editor_mode_) {
          for (int n = key.code == kKeyTab ? 8 : 1; n > 0; --n) TypeChar(' ');
          continue;
        }
      }
      if (std::optional<int> done = Act(key)) return *done;
    }
  }

 private:
  int W() const { return field_.Width(); }
  int& C() { return p_.EditColumn; }

  // Acts on one key; answers the key code when the edit ends.
  std::optional<int> Act(const KeyPress& key) {
    int& c = C();
    int& l = length_;
    switch (key.code) {
      case kKeyChar:
        TypeChar(key.ch);
        break;
      case kKeyLeft:
        if (c > 1) --c;
        break;
      case kKeyRight:
        if (c <= l) c = std::min(c + 1, W());
        break;
      case kKeyTab:
        c = std::min({c + 8, l + 1, W()});
        break;
      case kKeyHome:
        c = 1;
        break;
      case kKeyEnd:
        c = l + 1 > W() ? l : l + 1;
        break;
      case kKeyBackspace:
        // At column 1 nothing happens: joining with the line above is not this field's job.
        if (c > 1) {
          field_.PullLeft(c);
          l = std::max(l - 1, 0);
          --c;
          Display();
        }
        break;
      case kKeyDel:
        if (c <= W()) {
          field_.PullLeft(c + 1);
          --l;
          // Nothing is left at or after the cursor: the editor joins the next line on.
          if (l < 1 || l < c) {
            con_.SetCursorVisible(false);
            PutText(con_, row_, col_, std::string(W(), ' '), plain_attr_);
            return Finish(kKeyDel);
          }
          Display();
        }
        break;
      case kKeyAltBackspace:
        if (l > 0) {
          for (int k = 1; k <= W(); ++k) {
            field_[k] = k <= static_cast<int>(original_.size())
                            ? static_cast<unsigned char>(original_[k - 1])
                            : ' ';
          }
          l = static_cast<int>(original_.size());
          c = 1;
          Display();
        }
        break;
      case kKeyEsc:
      case kKeyEnter:
      case kKeyPgUp:
      case kKeyPgDn:
      case kKeyCtrlHome:
      case kKeyCtrlEnd:
      case kKeyCtrlY:
      case kKeyShiftIns:
      case kKeyUp:
      case kKeyDown:
      case kKeyIns:
      case kKeyCtrlU:
        con_.SetCursorVisible(false);
        return Finish(key.code);
      default:
        if (key.code >= kKeyF1 && key.code <= kKeyF10) {
          con_.SetCursorVisible(false);
          return Finish(key.code);
        }
        break;  // any other key is ignored
    }
    return std::nullopt;
  }

  // Refusal rule: a refused character lowers the count, so on a full field the next character
  // is taken and the field's last character is lost.
  void TypeChar(int ch) {
    int& c = C();
    int& l = length_;
    if (c > W() || l >= W()) {
      con_.Beep();
      l = std::max(l - 1, 0);
      return;
    }
    if (l == 0) {
      field_[1] = ch;
      l = 1;
      c = 2;
    } else if (c > l) {
      field_[c] = ch;
      ++l;
      c = std::min(c + 1, W());
    } else {
      ++l;
      field_.PushRight(c, l);
      field_[c] = ch;
      ++c;
    }
    Display();
  }

  int Finish(int key) {
    text_ = WithoutTrailingBlanks(field_.Shown());
    return key;
  }

  void Display() {
    std::string shown = field_.Shown();
    if (editor_mode_) {
      std::string now = WithoutTrailingBlanks(shown);
      if (!marked_ && now != shown_) {
        PutText(con_, 1, kModifiedCol, "*", kStatusAttr);
        marked_ = true;
      }
      shown_ = std::move(now);
      PrintCodeLine(con_, row_, col_, shown);
    } else {
      con_.SetCursorVisible(false);
      PutText(con_, row_, col_, shown, plain_attr_);
    }
  }

  // The screen column of the cursor on the status row: a blank, the number, a blank, cut to 3.
  void ShowColumn() {
    std::string text = " " + std::to_string(col_ + C() - 1) + " ";
    PutText(con_, 1, kColumnCol, Mid(text, 1, 3), kStatusAttr);
  }

  Program& p_;
  Console& con_;
  int row_, col_;
  Field field_;
  std::string& text_;
  std::string original_;  // the text on entry, for Alt+Backspace
  int length_ = 0;        // the character count L used by the cursor rules
  int plain_attr_ = 0;
  bool editor_mode_ = false;
  bool marked_ = false;  // "*" written during this call
  std::string shown_;    // the text shown last, trailing blanks removed
};

}  // namespace

int InputLine(Program& p, int row, int col, int width, std::string& text) {
  return LineEditor(p, row, col, width, text).Run();
}

int SearchPrompt(Program& p, std::string_view title, std::string& text) {
  Console& con = p.console;
  const int voff = (p.ScreenRows - 25) / 2;
  const int top = voff + 6, bottom = voff + 12, left = 4, right = 79;
  std::string saved(4 + 2 * (right - left + 1) * (bottom - top + 1), '\0');
  SaveRegion(con, top, left, bottom, right, saved);

  DrawBox(con, voff + 6, 4, voff + 11, 77, 0x70, 10);
  DrawBox(con, voff + 7, 7, voff + 10, 74, 0x70, 2);
  PutText(con, voff + 7, 41 - static_cast<int>(title.size()) / 2, title, 0x70);
  PutText(con, voff + 8, 9, "Search for the string", 0x70);
  PutText(con, voff + 9, 9, std::string(64, ' '), 0x30);

  int key = 0;
  do {
    key = InputLine(p, voff + 9, 9, 64, text);
  } while (key != kKeyF10 && key != kKeyEnter && key != kKeyEsc);

  RestoreRegion(con, 0, 0, saved);
  return key;
}

void PrintCodeLine(Console& con, int row, int col, std::string_view text) {
  // The two parts are printed separately rather than through a 255 marker, so that a byte 255
  // (a visible character in code page 866) inside the line is shown like any other.
  std::size_t semicolon = text.find(';');
  std::string_view code = text.substr(0, semicolon);
  PutText(con, row, col, code, kCodeAttr);
  if (semicolon != std::string_view::npos) {
    PutText(con, row, col + static_cast<int>(semicolon), text.substr(semicolon), kCommentAttr);
  }
}

}  // namespace postrix
