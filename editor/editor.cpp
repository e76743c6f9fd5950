// The editor works one line at a time: the line under the cursor is edited by InputLine in
// editor mode, and the key that ends it is acted on here (moves, line operations, dialogs).
//
// Choices where the program's rules leave it open or would lose text:
// - Del at the end of the last line has nothing to join: the line stays as it is.
// - When the working-memory budget has no room for one more line, a line operation that adds
//   a line is refused with the "too large" box; the text stays and can still be saved.
// - A failed save is reported and editing goes on, so the text is never lost with it.
// - The free-memory figure on row 1 is the budget less what the text takes (file_loading.cpp).
#include "editor/editor.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/error.h"
#include "textui/help.h"
#include "textui/input_line.h"
#include "textui/keys.h"
#include "textui/list_menu.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kBarAttr = 0x30;
constexpr int kDesktopAttr = 0x10;
constexpr int kCommentAttr = 0x1B;
constexpr int kRedAttr = 0x4F;
constexpr int kGreyAttr = 0x70;
constexpr int kScrollUp = 6 << 8;
constexpr int kScrollDown = 7 << 8;
constexpr std::size_t kSectionBytes = 45;

std::string Stripped(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// The free-memory figure: right-aligned in 6 characters (only the first six digits of a longer
// one), a "." after the third, then " Free".
std::string FreeFigure(std::size_t bytes) {
  std::string digits = std::to_string(bytes).substr(0, 6);
  digits.insert(0, 6 - digits.size(), ' ');
  return digits.substr(0, 3) + "." + digits.substr(3) + " Free";
}

// Asks what to do with lines that the loader cut: 1 save anyway, 2 leave without saving,
// 3 go on editing (also Esc and F10). Laid out like the save question, one row taller.
int CutLinesQuestion(Program& p, const std::vector<int>& cut) {
  Console& con = p.console;
  const int v = (p.ScreenRows - 25) / 2;
  std::string saved(4 + 2 * 52 * 8, '\0');
  SaveRegion(con, 6 + v, 16, 13 + v, 67, saved);
  DrawBox(con, 6 + v, 16, 12 + v, 65, kRedAttr, 10);
  DrawBox(con, 7 + v, 19, 11 + v, 62, kRedAttr, 2);
  PutText(con, 7 + v, 38, " Edit ", kRedAttr);
  std::string first = std::to_string(cut.front());
  if (cut.size() == 1) {
    PutText(con, 8 + v, 21, "Line " + first + " is longer than 80 characters;", kRedAttr);
    PutText(con, 9 + v, 21, "saving keeps only its first 80.", kRedAttr);
  } else {
    PutText(con, 8 + v, 21,
            std::to_string(cut.size()) + " lines (line " + first + " first) are longer", kRedAttr);
    PutText(con, 9 + v, 21, "than 80 characters; saving cuts them.", kRedAttr);
  }
  const std::string buttons[3] = {" Save ", " Don't save ", " Continue editing "};
  PutText(con, 10 + v, 22, buttons[0] + " " + buttons[1] + " " + buttons[2], kRedAttr);
  const int first_col[3] = {22, 29, 42};
  int s = 0;
  for (;;) {
    PaintRegion(con, 10 + v, 22, 10 + v, 60, kRedAttr);
    PaintRegion(con, 10 + v, first_col[s], 10 + v,
                first_col[s] + static_cast<int>(buttons[s].size()) - 1, kGreyAttr);
    // Without a terminal nobody can decide: the text is not cut.
    int code = con.Interactive() ? ReadKey(p).code : kKeyEsc;
    if (code == kKeyRight) s = (s + 1) % 3;
    if (code == kKeyLeft) s = (s + 2) % 3;
    if (code == kKeyEnter || code == kKeyEsc || code == kKeyF10) {
      RestoreRegion(con, 0, 0, saved);
      return code == kKeyEnter ? s + 1 : 3;
    }
  }
}

class Editor {
 public:
  Editor(Program& p, std::string_view path, LineBuffer& lines, const SectionList& sections)
      : p_(p),
        con_(p.console),
        path_(path),
        lines_(lines),
        sections_(sections),
        r_(p.ScreenRows - 2),
        has_sections_(sections.size() >= 2) {}

  void Run() {
    Open();
    for (;;) {
      PutText(con_, 1, 46, Mid(" " + std::to_string(Li()) + "   ", 1, 5), kBarAttr);
      std::string before = Stripped(lines_.Line(Li()));
      std::string text = before;
      p_.EditColumn = -p_.EditColumn;
      int key = InputLine(p_, cur_ + 1, 1, LineBuffer::kWidth, text);
      lines_.SetLine(Li(), text);
      if (text != before) MarkModified();
      if ((key == kKeyEsc || key == kKeyF10) && Leave()) return;
      Act(key);
    }
  }

 private:
  int N() const { return lines_.Count(); }
  int Li() const { return top_ + cur_ - 1; }

  void Open() {
    const std::string name = FileNamePart(path_);
    PutText(con_, 1, 1, std::string(80, ' '), kBarAttr);
    PutText(con_, 1, 1, "Edit: " + name, kBarAttr);
    PutText(con_, 1, 42, "Line 1     Col 1", kBarAttr);
    PutText(con_, 1, 62, FreeFigure(p_.memory.Free()), kBarAttr);
    if (has_sections_) PutText(con_, p_.ScreenRows, 10, "Sect.", kBarAttr);
    while (N() < r_) lines_.Append("");
    top_ = 1;
    bottom_ = r_;
    cur_ = 1;
    p_.EditColumn = 1;
    Redraw();
    if (has_sections_) Sections();
  }

  void Act(int key) {
    switch (key) {
      case kKeyUp:
        if (cur_ > 1) {
          --cur_;
        } else if (top_ > 1) {
          --top_;
          --bottom_;
          ScrollRegion(con_, 2, 1, r_ + 1, 80, kCommentAttr, kScrollDown | 1);
          PrintLine(top_);
        }
        break;
      case kKeyDown:
        if (cur_ < r_) {
          ++cur_;
        } else if (bottom_ < N()) {
          ++top_;
          ++bottom_;
          ScrollRegion(con_, 2, 1, r_ + 1, 80, kCommentAttr, kScrollUp | 1);
          PrintLine(bottom_);
        }
        break;
      case kKeyPgUp:
        if (top_ > 1) {
          cur_ = 1;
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
        if (bottom_ < N()) {
          cur_ = r_;
          top_ += r_ - 1;
          bottom_ += r_ - 1;
          if (bottom_ > N()) {
            bottom_ = N();
            top_ = N() - r_ + 1;
          }
          Redraw();
        }
        break;
      case kKeyCtrlHome:
        if (top_ > 1) {
          cur_ = 1;
          top_ = 1;
          bottom_ = r_;
          Redraw();
        }
        break;
      case kKeyCtrlEnd:
        if (bottom_ < N()) {
          cur_ = r_;
          top_ = N() - r_ + 1;
          bottom_ = N();
          Redraw();
        }
        break;
      case kKeyEnter:
        BreakLine();
        break;
      case kKeyDel:
        JoinNext();
        break;
      case kKeyCtrlY:
        CutLine();
        break;
      case kKeyShiftIns:
      case kKeyCtrlU:
        InsertClipboard();
        break;
      case kKeyIns:
        ToggleComment();
        break;
      case kKeyF1:
        HelpWindow(p_, 1);
        break;
      case kKeyF2:
        if (has_sections_) Sections();
        break;
      case kKeyF7:
        Search();
        break;
      default:
        break;
    }
  }

  void MarkModified() {
    if (modified_) return;
    modified_ = true;
    PutText(con_, 1, 39, "*", kBarAttr);
  }

  void PrintLine(int k) { PrintCodeLine(con_, k - top_ + 2, 1, lines_.Line(k)); }

  void Redraw() {
    ScrollRegion(con_, 2, 1, r_ + 1, 80, kDesktopAttr, kScrollDown | r_);
    for (int k = top_; k <= bottom_; ++k) PrintLine(k);
  }

  void UpdateMemory() { p_.memory.SetUsed(lines_.Bytes() + sections_.size() * kSectionBytes); }

  // Whether the working memory holds one more line; says so in a box when it does not.
  bool RoomForLine() {
    if (p_.memory.Free() >= static_cast<std::size_t>(LineBuffer::kWidth)) return true;
    MessageBox(p_, " Edit ", "", " Ok ", "", "", 4);
    Redraw();
    return false;
  }

  // After a line was inserted at or above the cursor's line: the cursor follows it one row down.
  void FollowDown() {
    if (cur_ < r_) {
      ++cur_;
    } else if (bottom_ < N()) {
      ++top_;
      ++bottom_;
    }
  }

  // After a line was removed: a window past the end moves up, the cursor stays on its line.
  void KeepWindowFull() {
    if (N() < bottom_) {
      --top_;
      --bottom_;
      if (cur_ < r_) ++cur_;
    }
  }

  // Removes line k; the text keeps at least a screenful of lines.
  void RemoveLine(int k) {
    lines_.Erase(k);
    if (N() < r_) lines_.Append("");
  }

  void LineChanged() {
    MarkModified();
    UpdateMemory();
    Redraw();
  }

  void BreakLine() {
    if (!RoomForLine()) return;
    const int c = p_.EditColumn;
    const int li = Li();
    const std::string t = Stripped(lines_.Line(li));
    if (c == 1) {
      lines_.Insert(li, "");
    } else if (c == static_cast<int>(t.size()) + 1 || c == LineBuffer::kWidth) {
      lines_.Insert(li + 1, "");
    } else {
      // The loader's cut, if any, is at the end of the line: it goes with the second part.
      bool cut = lines_.Cut(li);
      lines_.Erase(li);
      lines_.Insert(li, Mid(t, 1, c - 1));
      lines_.Insert(li + 1, Mid(t, c), cut);
    }
    FollowDown();
    p_.EditColumn = 1;
    LineChanged();
  }

  void JoinNext() {
    const int c = p_.EditColumn;
    const int li = Li();
    if (li >= N()) return;
    std::string a = Mid(lines_.Line(li), 1, c - 1);
    std::string b = Stripped(lines_.Line(li + 1));
    if (a.size() + b.size() > static_cast<std::size_t>(LineBuffer::kWidth)) {
      con_.Beep();
      return;
    }
    bool cut = lines_.Cut(li) || lines_.Cut(li + 1);
    lines_.Erase(li);
    lines_.Insert(li, a + b, cut);
    RemoveLine(li + 1);
    KeepWindowFull();
    LineChanged();
  }

  void CutLine() {
    const int li = Li();
    p_.Clipboard = lines_.Line(li);
    clipboard_cut_ = lines_.Cut(li);
    RemoveLine(li);
    KeepWindowFull();
    LineChanged();
  }

  void InsertClipboard() {
    if (!RoomForLine()) return;
    p_.EditColumn = 1;
    lines_.Insert(Li(), p_.Clipboard, clipboard_cut_);
    LineChanged();
  }

  void ToggleComment() {
    const int li = Li();
    const std::string& line = lines_.Line(li);
    bool cut = lines_.Cut(li);
    std::string changed = line[0] == ';' ? line.substr(1) : ";" + line.substr(0, 79);
    lines_.Erase(li);
    lines_.Insert(li, changed, cut);
    PrintLine(li);
    MarkModified();
  }

  void Sections() {
    int key = ListMenu(p_, " Sections ", sections_, 3 + (p_.ScreenRows - 25) / 3, 10,
                       p_.ScreenRows - 12, section_index_);
    if (key != kKeyEnter || section_index_ < 1) return;
    const std::string& entry = sections_[section_index_ - 1];
    int s = std::max(1, std::atoi(entry.substr(entry.size() - 5).c_str()));
    top_ = s;
    bottom_ = s + r_ - 1;
    cur_ = 1;
    if (bottom_ > N()) {
      cur_ = std::min(bottom_ - N() + 1, r_);
      bottom_ = N();
      top_ = N() - r_ + 1;
    }
    Redraw();
  }

  void Search() {
    const int kept = p_.EditColumn;
    p_.EditColumn = 1;
    int key = SearchPrompt(p_, " Edit ", p_.SearchText);
    p_.EditColumn = kept;
    if (key != kKeyEnter || p_.SearchText.empty()) return;
    const int v = (p_.ScreenRows - 25) / 2;
    std::string saved(4 + 2 * 78 * 12, '\0');
    SaveRegion(con_, v + 6, 2, v + 17, 79, saved);
    MessageBox(p_, " Edit ", p_.SearchText, "", "", "", 1);
    // From the line after the cursor's to the end, then from the start to the cursor's line.
    int found = 0, at = 0;
    for (int i = 1; i <= N() && found == 0; ++i) {
      int k = (Li() - 1 + i) % N() + 1;
      at = FindTextNoCase(1, lines_.Line(k), p_.SearchText);
      if (at > 0) found = k;
    }
    if (found == 0) {
      MessageBox(p_, " Edit ", p_.SearchText, " Ok ", "", "", 2);
      RestoreRegion(con_, 0, 0, saved);
      return;
    }
    p_.EditColumn = at;
    top_ = found;
    bottom_ = found + r_ - 1;
    cur_ = 1;
    if (bottom_ > N()) {
      cur_ = bottom_ - N() + 1;
      bottom_ = N();
      top_ = N() - r_ + 1;
    }
    RestoreRegion(con_, 0, 0, saved);
    Redraw();
  }

  // Esc or F10: answers true when the editor is to close.
  bool Leave() {
    con_.SetCursorVisible(false);
    if (!modified_) return true;
    int choice = MessageBox(p_, " Edit ", " ", " Save ", " Don't save ", " Continue editing ", 6);
    if (choice == 2) return true;
    if (choice != 1) return false;
    std::vector<int> cut = lines_.CutLines();
    if (!cut.empty()) {
      choice = CutLinesQuestion(p_, cut);
      if (choice == 2) return true;
      if (choice != 1) return false;
    }
    return SaveVC(p_, path_, lines_) != 0;
  }

  Program& p_;
  Console& con_;
  std::string path_;
  LineBuffer& lines_;
  const SectionList& sections_;
  const int r_;  // text rows on the screen
  const bool has_sections_;
  int top_ = 1, bottom_ = 1, cur_ = 1;
  bool modified_ = false;
  int section_index_ = 0;
  bool clipboard_cut_ = false;  // the clipboard holds a line the loader cut
};

}  // namespace

void EditVC(Program& p, std::string_view path, LineBuffer& lines, const SectionList& sections) {
  Editor editor(p, path, lines, sections);
  try {
    editor.Run();
  } catch (const std::bad_alloc&) {
    MessageBox(p, " Edit ", "", " Ok ", "", "", 4);
  }
}

int SaveVC(Program& p, std::string_view path, const LineBuffer& lines) {
  Console& con = p.console;
  const int v = (p.ScreenRows - 25) / 2;
  std::string saved(4 + 2 * 34 * 12, '\0');
  SaveRegion(con, 6 + v, 25, 17 + v, 58, saved);
  const std::string name = FileNamePart(path);
  MessageBox(p, " Edit ", name, "", "", "", 7);
  try {
    std::string bytes;
    bytes.reserve(lines.Bytes() + 2 * static_cast<std::size_t>(lines.Count()));
    for (int k = 1; k <= lines.Count(); ++k) bytes += Stripped(lines.Line(k)) + "\r\n";
    p.fs.WriteReplacing(path, bytes);
  } catch (const Failure&) {
    MessageBox(p, " Edit ", name, " Ok ", "", "", 8);
    RestoreRegion(con, 0, 0, saved);
    return 0;
  } catch (const std::bad_alloc&) {
    MessageBox(p, " Edit ", name, " Ok ", "", "", 8);
    RestoreRegion(con, 0, 0, saved);
    return 0;
  }
  RestoreRegion(con, 0, 0, saved);
  return -1;
}

}  // namespace postrix
