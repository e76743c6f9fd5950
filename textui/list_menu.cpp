#include "textui/list_menu.h"

#include <algorithm>
#include <cstdlib>

#include "textui/input_line.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kListAttr = 0x30;
constexpr int kBarAttr = 0x07;
constexpr int kBannerAttr = 0x38;
constexpr int kArrowAttr = 0x03;
constexpr int kScrollUp = 6 << 8;  // ScrollRegion mode words
constexpr int kScrollDown = 7 << 8;

// A buffer for SaveRegion of the rectangle, clipped to the screen.
struct SavedArea {
  SavedArea(Console& con, int top, int left, int bottom, int right, int screen_rows) : con(con) {
    top = std::max(top, 1);
    left = std::max(left, 1);
    bottom = std::min(bottom, std::min(screen_rows, Console::kRows));
    right = std::min(right, Console::kCols);
    buffer.assign(4 + 2 * (right - left + 1) * (bottom - top + 1), '\0');
    SaveRegion(con, top, left, bottom, right, buffer);
  }
  void Restore() { RestoreRegion(con, 0, 0, buffer); }

  Console& con;
  std::string buffer;
};

class ListWindow {
 public:
  ListWindow(Program& p, std::string_view title, std::span<const std::string> items, int top,
             int left, int rows)
      : p_(p),
        con_(p.console),
        items_(items),
        n_(static_cast<int>(items.size())),
        top_(top),
        left_(left),
        scroll_bar_(rows < 0),
        title_(title) {
    v_ = std::min(std::abs(rows), n_);
    // A contact line longer than the room right of `left` (the shadow included) is cut.
    const int room = std::max(1, Console::kCols - left - 13);
    contact_ = std::string_view(p.ContactLine).substr(0, static_cast<std::size_t>(room));
    std::size_t widest = std::max<std::size_t>({1, p.Banner.size(), contact_.size()});
    for (const std::string& item : items) widest = std::max(widest, item.size());
    w_ = 2 + static_cast<int>(widest);
  }

  int Run(int& index, const std::function<bool(const KeyPress&)>* ends = nullptr,
          KeyPress* ended = nullptr) {
    SavedArea screen(con_, top_, left_, top_ + v_ + 7, left_ + w_ + 11, p_.ScreenRows);
    DrawWindow();
    StartAt(index);
    DrawPage();
    for (;;) {
      PaintBar(kBarAttr);
      const KeyPress press = ReadKey(p_);
      int key = press.code;
      switch (key) {
        case kKeyUp:
          Up();
          break;
        case kKeyDown:
          Down();
          break;
        case kKeyPgUp:
          if (first_ > 1) {
            cur_ = 1;
            first_ -= Step();
            last_ -= Step();
            if (first_ < 1) {
              first_ = 1;
              last_ = v_;
            }
            DrawPage();
          }
          break;
        case kKeyPgDn:
          if (last_ < n_) {
            cur_ = v_;
            first_ += Step();
            last_ += Step();
            if (last_ > n_) {
              last_ = n_;
              first_ = n_ - v_ + 1;
            }
            DrawPage();
          }
          break;
        case kKeyHome:
        case kKeyCtrlHome:
          if (first_ > 1) {  // on the first page the bar stays where it is
            cur_ = 1;
            first_ = 1;
            last_ = v_;
            DrawPage();
          }
          break;
        case kKeyEnd:
        case kKeyCtrlEnd:
          if (last_ < n_) {  // on the last page the bar stays where it is
            cur_ = v_;
            first_ = n_ - v_ + 1;
            last_ = n_;
            DrawPage();
          }
          break;
        case kKeyEnter:
        case kKeyEsc:
        case kKeyF10:
          screen.Restore();
          index = n_ == 0 ? 0 : Current();
          return key;
        case kKeyF7:
          Search();
          break;
        default:
          if (ends && (*ends)(press)) {
            screen.Restore();
            index = n_ == 0 ? 0 : Current();
            *ended = press;
            return -1;
          }
          break;  // other keys are ignored without a sound
      }
    }
  }

 private:
  int Current() const { return first_ + cur_ - 1; }
  const std::string& Item(int k) const { return items_[k - 1]; }
  int ListTop() const { return top_ + 5; }
  int ListBottom() const { return top_ + v_ + 4; }
  int ListLeft() const { return left_ + 5; }
  int ListRight() const { return left_ + w_ + 4; }
  // Paging keeps one line of the old page in view. A one-line window still moves by one.
  int Step() const { return std::max(v_ - 1, 1); }

  void DrawWindow() {
    DrawBox(con_, top_, left_, top_ + v_ + 6, left_ + w_ + 9, kListAttr, 10);
    DrawBox(con_, top_ + 1, left_ + 3, top_ + v_ + 5, left_ + w_ + 6, kListAttr, 2);
    PutText(con_, top_ + 1, left_ + w_ / 2 + 1, title_, kListAttr);
    PutCentred(top_ + 2, p_.Banner);
    PutCentred(top_ + 3, contact_);
    std::string separator = "\xC7" + std::string(w_ + 2, '\xC4') + "\xB6";
    PutText(con_, top_ + 4, left_ + 3, separator, kListAttr);
    if (scroll_bar_ && v_ > 0) {
      const int col = left_ + w_ + 6;
      for (int row = ListTop() + 1; row < ListBottom(); ++row) {
        PutText(con_, row, col, "\xB0", kListAttr);
      }
      PutText(con_, ListTop(), col, "\x18", kArrowAttr);
      PutText(con_, ListBottom(), col, "\x19", kArrowAttr);
    }
  }

  void PutCentred(int row, std::string_view text) {
    int len = static_cast<int>(text.size());
    PutText(con_, row, left_ + w_ / 2 - len / 2 + 5, text, kBannerAttr);
  }

  // The chosen item on the top row when the list allows it, otherwise the last page with the
  // bar on that item. An index out of 1..n opens on the nearest end of the list.
  void StartAt(int index) {
    index = std::clamp(index, 0, n_);
    if (index == 0) {
      first_ = 1;
      last_ = v_;
      cur_ = 1;
    } else {
      ShowOnTop(index);
    }
  }

  void ShowOnTop(int item) {
    first_ = item;
    last_ = item + v_ - 1;
    cur_ = 1;
    if (last_ > n_) {
      cur_ = last_ - n_ + 1;
      first_ = n_ - v_ + 1;
      last_ = n_;
    }
  }

  void DrawPage() {
    if (v_ == 0) return;
    ScrollRegion(con_, ListTop(), ListLeft(), ListBottom(), ListRight(), kListAttr, kScrollUp + v_);
    for (int k = first_; k <= last_; ++k) PrintItem(k, ListTop() + k - first_);
  }

  void PrintItem(int k, int row) { PutText(con_, row, left_ + 6, Item(k), kListAttr); }

  void PaintBar(int attr) {
    if (v_ == 0) return;
    int row = top_ + 4 + cur_;
    PaintRegion(con_, row, ListLeft(), row, ListRight(), attr);
  }

  void Up() {
    if (cur_ > 1) {
      PaintBar(kListAttr);
      --cur_;
    } else if (first_ > 1) {
      PaintBar(kListAttr);
      --first_;
      --last_;
      ScrollRegion(con_, ListTop(), ListLeft(), ListBottom(), ListRight(), kListAttr,
                   kScrollDown + 1);
      PrintItem(first_, ListTop());
    }
  }

  void Down() {
    if (cur_ < v_) {
      PaintBar(kListAttr);
      ++cur_;
    } else if (last_ < n_) {
      PaintBar(kListAttr);
      ++first_;
      ++last_;
      ScrollRegion(con_, ListTop(), ListLeft(), ListBottom(), ListRight(), kListAttr,
                   kScrollUp + 1);
      PrintItem(last_, ListBottom());
    }
  }

  // Scans from the highlighted item to the end, then from item 1 up to the one before it.
  void Search() {
    PaintBar(kListAttr);
    int key = SearchPrompt(p_, " List ", p_.SearchText);
    if (key != kKeyEnter || p_.SearchText.empty()) return;

    const int voff = (p_.ScreenRows - 25) / 2;
    SavedArea boxes(con_, voff + 6, 2, voff + 17, 79, p_.ScreenRows);
    MessageBox(p_, " List ", p_.SearchText, "", "", "", 1);
    int found = 0;
    const int c = Current();
    for (int i = 0; i < n_ && found == 0; ++i) {
      int k = (c - 1 + i) % n_ + 1;
      if (FindTextNoCase(1, Item(k), p_.SearchText) > 0) found = k;
    }
    if (found != 0) {
      ShowOnTop(found);
      boxes.Restore();
      DrawPage();
    } else {
      MessageBox(p_, " List ", p_.SearchText, " Ok ", "", "", 2);
      boxes.Restore();
    }
  }

  Program& p_;
  Console& con_;
  std::span<const std::string> items_;
  int n_;
  int top_, left_;
  bool scroll_bar_;
  std::string_view title_;
  std::string_view contact_;  // ContactLine, cut to the room the window has
  int v_ = 0;                 // rows in view
  int w_ = 0;                 // content width
  int first_ = 1, last_ = 0, cur_ = 1;
};

}  // namespace

int ListMenu(Program& p, std::string_view title, std::span<const std::string> items, int top,
             int left, int rows, int& index) {
  return ListWindow(p, title, items, top, left, rows).Run(index);
}

int ListMenu(Program& p, std::string_view title, std::span<const std::string> items, int top,
             int left, int rows, int& index, const std::function<bool(const KeyPress&)>& ends,
             KeyPress& key) {
  return ListWindow(p, title, items, top, left, rows).Run(index, &ends, &key);
}

}  // namespace postrix
