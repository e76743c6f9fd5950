// The netmail reader's screens are the dialog kit's: the background with its key bar, the
// list menu, the viewer and the editor, and windows drawn the kit's way (a panel with its
// shadow and a double frame inside it).
#include "reader/browser.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "editor/editor.h"
#include "netmail/utf8_text.h"
#include "platform/error.h"
#include "reader/message_view.h"
#include "reader/netmail_area.h"
#include "reader/new_message.h"
#include "textui/file_loading.h"
#include "textui/help.h"
#include "textui/input_line.h"
#include "textui/keys.h"
#include "textui/list_menu.h"
#include "textui/message_box.h"
#include "textui/screen.h"
#include "viewer/viewer.h"

namespace postrix {
namespace {

constexpr int kBar = 0x30;
constexpr int kGrey = 0x70;
constexpr int kRed = 0x4F;
constexpr int kKeyF3 = 61, kKeyF4 = 62, kKeyF5 = 63, kKeyF8 = 66;
constexpr int kListWidth = 66;  // the widest line the list window holds on the screen
constexpr int kListRows = 15;

// A window's area, saved when it opens and restored when it closes.
class Window {
 public:
  Window(Program& p, int top, int left, int bottom, int right, int attr, std::string_view title)
      : con_(p.console) {
    SaveRegion(con_, top, left, std::min(bottom + 1, 25), std::min(right + 2, 80), saved_);
    DrawBox(con_, top, left, bottom, right, attr, 10);
    DrawBox(con_, top + 1, left + 3, bottom - 1, right - 3, attr, 2);
    PutText(con_, top + 1, (left + right) / 2 - static_cast<int>(title.size()) / 2, title, attr);
  }
  ~Window() { RestoreRegion(con_, 0, 0, saved_); }

 private:
  Console& con_;
  std::string saved_;
};

// Text cut into lines of at most `width` characters, at blanks where there are some.
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(std::min(text.size(), cut + (text[cut] == ' ' ? 1 : 0)));
  }
  lines.emplace_back(text);
  return lines;
}

// A message for the user with an Ok button; closed by Enter, Esc or F10.
void Tell(Program& p, std::string_view title, std::string_view text, int attr) {
  const std::vector<std::string> lines = Wrap(text, 60);
  const int rows = static_cast<int>(lines.size());
  const int top = 9 - rows / 2;
  Window w(p, top, 6, top + rows + 5, 75, attr, title);
  for (int i = 0; i < rows; ++i) PutText(p.console, top + 2 + i, 11, lines[i], attr);
  PutText(p.console, top + rows + 3, 38, " Ok ", kGrey);
  p.console.DiscardKeys();
  if (!p.console.Interactive()) return;
  while (!IsCloseKey(ReadKey(p).code)) {
  }
}

// A question with two buttons, the first chosen at the start; Left and Right choose, Enter
// answers, Esc and F10 answer the second.
bool Ask(Program& p, std::string_view title, std::string_view text, std::string_view yes,
         std::string_view no) {
  Console& con = p.console;
  Window w(p, 8, 14, 13, 67, kRed, title);
  PutText(con, 10, 19, Mid(text, 1, 44), kRed);
  const int row = 11, first = 19, second = first + static_cast<int>(yes.size()) + 1;
  PutText(con, row, first, yes, kRed);
  PutText(con, row, second, no, kRed);
  bool choice = true;
  for (;;) {
    PaintRegion(con, row, first, row, second + static_cast<int>(no.size()) - 1, kRed);
    if (choice) {
      PaintRegion(con, row, first, row, second - 2, kGrey);
    } else {
      PaintRegion(con, row, second, row, second + static_cast<int>(no.size()) - 1, kGrey);
    }
    const int code = con.Interactive() ? ReadKey(p).code : kKeyEsc;
    if (code == kKeyLeft || code == kKeyRight) choice = !choice;
    if (code == kKeyEnter) return choice;
    if (code == kKeyEsc || code == kKeyF10) return false;
  }
}

// The key summary in the kit's help window look.
void KeysHelp(Program& p) {
  static constexpr std::string_view kLines[] = {
      "Read the message          Enter, F3", "Answer it                 R, F4",
      "Write a new message       N, F5",     "Delete it                 Del, F8",
      "Search the list           F7",        "Back                      Esc, F10",
  };
  const int n = static_cast<int>(std::size(kLines));
  Window w(p, 6, 15, 6 + n + 7, 66, kBar, " Help ");
  const std::string line = "\xC7" + std::string(44, '\xC4') + "\xB6";
  PutText(p.console, 8, 41 - static_cast<int>(p.Banner.size()) / 2, p.Banner, kBar);
  PutText(p.console, 9, 18, line, kBar);
  for (int i = 0; i < n; ++i) PutText(p.console, 10 + i, 23, kLines[i], kBar);
  PutText(p.console, 10 + n, 18, line, kBar);
  PutText(p.console, 11 + n, 38, "[ Ok ]", 0x07);
  if (!p.console.Interactive()) return;
  while (!IsCloseKey(ReadKey(p).code)) {
  }
}

void Background(Program& p, int count, int fresh) {
  KeyBar(p, "POSTRIX: Netmail " + p.settings.NETMAIL + "  " + std::to_string(count) +
                " messages, " + std::to_string(fresh) + " new");
  for (const auto& [key, label] : {std::pair{3, "Read"}, {4, "Reply"}, {5, "New"}, {8, "Delete"}}) {
    PutText(p.console, 25, 8 * (key - 1) + 2, label, kBar);
  }
}

// The text of a message for the viewer: its lines cut to the screen's 80 columns.
LineBuffer Readable(const AreaMessage& m, std::string_view user) {
  LineBuffer lines;
  const std::string text = Utf8ToCp866(ShowText(m, user, false, TerminalCharset::kUtf8));
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    for (const std::string& line : Wrap(std::string_view(text).substr(at, end - at), 79)) {
      lines.Append(line);
    }
    at = end + 1;
  }
  return lines;
}

void Read(Program& p, const AreaMessage& listed) {
  AreaMessage m;
  try {
    m = ReadAreaMessage(p, listed.path);
  } catch (const Failure& f) {
    Tell(p, " Error ", listed.path + " cannot be read: " + f.what(), kRed);
    return;
  }
  // The viewer keeps the bottom row: the list's keys (Read, Reply, ...) would be wrong there.
  KeyBar(p, "POSTRIX: Netmail " + p.settings.NETMAIL);
  ViewVC(p, m.path, Readable(m, p.settings.USERNAME));
  if (MarkReadOnShow(m.header, p.settings.USERNAME)) {
    try {
      WriteMsgHeader(p, m.path, m.header);
    } catch (const Failure& f) {
      Tell(p, " Error ", "Could not mark " + m.path + " as read: " + f.what(), kRed);
    }
  }
}

// The text of a new message from the kit's editor, which starts with `start`; nothing when the
// user left it without a change or without saving.
std::optional<std::vector<std::string>> EditText(Program& p,
                                                 const std::vector<std::string>& start) {
  const std::string path = p.settings.WorkFolder + "message-" + std::to_string(getpid()) + ".txt";
  std::string first;
  for (const std::string& line : start) first += line + "\r\n";
  std::optional<std::vector<std::string>> text;
  try {
    p.fs.WriteAll(path, first);
    LineBuffer lines;
    SectionList sections;
    if (LoadVC(p, path, lines, sections)) {
      KeyBar(p, "POSTRIX: Netmail " + p.settings.NETMAIL);  // the editor's keys, not the list's
      EditVC(p, path, lines, sections);
      const std::string saved = p.fs.ReadAll(path);
      if (saved != first) {
        std::vector<std::string> out;
        TextReader reader(saved);
        while (!reader.Eof()) out.push_back(reader.ReadLine());
        while (!out.empty() && out.back().find_first_not_of(' ') == std::string::npos) {
          out.pop_back();
        }
        if (!out.empty()) text = out;
      }
    }
  } catch (const Failure& f) {
    Tell(p, " Error ", std::string("The text could not be kept: ") + f.what(), kRed);
  }
  try {
    if (p.fs.IsFile(path)) p.fs.Delete(path);
  } catch (const Failure&) {
  }
  return text;
}

// The names of the address book, for choosing a recipient.
std::vector<std::string> BookNames(const Program& p) {
  std::vector<std::string> names;
  for (const std::string& entry : p.AddressList) {
    const std::size_t open = entry.find('<');
    if (open == std::string::npos) continue;
    std::string name = entry.substr(0, open);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty() && name.size() <= kMsgNameMax) names.push_back(name);
  }
  return names;
}

// The short form for the recipient and the subject. Up and Down move between the fields,
// Enter goes on (and on the subject accepts), F2 offers the address book's names, Esc
// cancels. Answers false when cancelled.
bool AddressForm(Program& p, std::string& to, std::string& subject) {
  Console& con = p.console;
  Window w(p, 8, 4, 15, 77, kGrey, " Netmail ");
  PutText(con, 10, 9, "To:", kGrey);
  PutText(con, 11, 9, "Subject:", kGrey);
  PutText(con, 13, 9, "F2 Address book   Enter Next   Esc Cancel", kGrey);
  const int col = 18, width = 55;
  PaintRegion(con, 10, col, 11, col + width - 1, kBar);
  PutText(con, 10, col, to, kBar);
  PutText(con, 11, col, subject, kBar);
  int field = to.empty() ? 0 : 1;
  for (;;) {
    std::string& text = field == 0 ? to : subject;
    p.EditColumn = 0;
    const int key =
        InputLine(p, 10 + field, col, field == 0 ? static_cast<int>(kMsgNameMax) : width, text);
    con.SetCursorVisible(false);
    if (key == kKeyEsc || key == kKeyF10) return false;
    if (key == kKeyUp || key == kKeyDown) field = 1 - field;
    if (key == kKeyEnter) {
      if (field == 1) return true;
      field = 1;
    }
    if (key == kKeyF2 && field == 0) {
      const std::vector<std::string> names = BookNames(p);
      int chosen = 0;
      if (!names.empty() && ListMenu(p, " Address book ", names, 3, 20, -12, chosen) == kKeyEnter) {
        to = names[chosen - 1];
        PaintRegion(con, 10, col, 10, col + width - 1, kBar);
        PutText(con, 10, col, std::string(width, ' '), kBar);
        PutText(con, 10, col, to, kBar);
        field = 1;
      }
    }
  }
}

// Writes a new message: the editor, then the form, until the recipient is one the export can
// send to or the user cancels.
void Compose(Program& p, Draft draft, const std::vector<std::string>& start) {
  const auto text = EditText(p, start);
  if (!text) return;
  draft.text = *text;
  KeyBar(p, "POSTRIX: Netmail " + p.settings.NETMAIL);
  for (;;) {
    if (!AddressForm(p, draft.to, draft.subject)) return;
    if (!draft.toAddress.empty()) {
      // An answer to FidoNet netmail goes back to its FidoNet address.
      const std::string problem = FidoRecipientProblem(p, draft.to, draft.toAddress);
      if (problem.empty()) break;
      Tell(p, " Netmail ", problem + ".", kRed);
      continue;
    }
    if (CheckRecipient(p, draft.to) != RecipientKind::kUnknown) break;
    Tell(p, " Netmail ",
         "\"" + draft.to +
             "\" is neither a name of the address book nor an e-mail address. "
             "Add it to the address book (main menu item 6) or give an e-mail address.",
         kRed);
  }
  try {
    const NewMessage m = BuildMessage(p, draft);
    const long long number = AddMessage(p, p.settings.NETMAIL, m.header, m.body);
    Tell(p, " Netmail ",
         "Message " + std::to_string(number) +
             " is written: it goes out with the next mail "
             "exchange.",
         kGrey);
  } catch (const Failure& f) {
    Tell(p, " Error ", "The message could not be written: " + std::string(f.what()), kRed);
  }
}

void Reply(Program& p, const AreaMessage& listed) {
  AreaMessage original;
  try {
    original = ReadAreaMessage(p, listed.path);
  } catch (const Failure& f) {
    Tell(p, " Error ", listed.path + " cannot be read: " + f.what(), kRed);
    return;
  }
  const ReplyStart start = StartReply(p, original);
  Draft draft;
  draft.to = start.to;
  draft.toAddress = start.toAddress;
  draft.subject = start.subject;
  draft.replyId = start.replyId;
  draft.replyTo = original.number;
  Compose(p, draft, start.quote);
}

void Delete(Program& p, const AreaMessage& m) {
  const std::string question =
      "Delete message " + std::to_string(m.number) + " \"" + MsgFieldText(m.header.subject) + "\"";
  if (!Ask(p, " Delete ", Mid(question, 1, 43) + (question.size() > 43 ? "\"?" : "?"), " Delete ",
           " Cancel ")) {
    return;
  }
  try {
    p.fs.Delete(m.path);
  } catch (const Failure& f) {
    Tell(p, " Error ", "Could not delete " + m.path + ": " + f.what(), kRed);
  }
}

}  // namespace

void BrowseNetmail(Program& p) {
  p.console.SetCursorVisible(false);
  const std::string& user = p.settings.USERNAME;
  int index = -1;
  for (;;) {
    const std::vector<AreaMessage> messages = ListArea(p, p.settings.NETMAIL);
    std::vector<std::string> items;
    int width = 1, fresh = 0, firstNew = 0;
    for (const AreaMessage& m : messages) {
      width = std::max(width, static_cast<int>(std::to_string(m.number).size()));
    }
    for (const AreaMessage& m : messages) {
      AreaMessage withBody = m;
      try {
        if (FieldsNeedBody(m.header)) withBody.body = MsgBodyLines(p, m.path);
      } catch (const Failure&) {
      }
      items.push_back(
          Utf8ToCp866(ListLine(withBody, user, width, kListWidth, TerminalCharset::kUtf8)));
      items.back().resize(kListWidth, ' ');
      if (IsNew(m.header, user)) {
        ++fresh;
        if (firstNew == 0) firstNew = static_cast<int>(items.size());
      }
    }
    if (items.empty())
      items.push_back(
          Mid("No messages: N writes one." + std::string(kListWidth, ' '), 1, kListWidth));
    if (index < 0) index = firstNew > 0 ? firstNew : static_cast<int>(messages.size());
    Background(p, static_cast<int>(messages.size()), fresh);
    KeyPress key;
    const auto ends = [](const KeyPress& k) {
      if (k.code == kKeyChar)
        return std::string_view("rRnN").find(static_cast<char>(k.ch)) != std::string_view::npos;
      return k.code == kKeyDel || k.code == kKeyF1 || k.code == kKeyF3 || k.code == kKeyF4 ||
             k.code == kKeyF5 || k.code == kKeyF8;
    };
    const int code = ListMenu(p, " Netmail ", items, 2, 1, -kListRows, index, ends, key);
    if (code == kKeyEsc || code == kKeyF10) return;
    const AreaMessage* current =
        index >= 1 && index <= static_cast<int>(messages.size()) ? &messages[index - 1] : nullptr;
    const int action = code == kKeyEnter                  ? kKeyF3
                       : key.code != kKeyChar             ? key.code
                       : (key.ch == 'r' || key.ch == 'R') ? kKeyF4
                                                          : kKeyF5;
    if (action == kKeyF1) KeysHelp(p);
    if (action == kKeyF5) Compose(p, Draft{}, {});
    if (!current) continue;
    if (action == kKeyF3) Read(p, *current);
    if (action == kKeyF4) Reply(p, *current);
    if (action == kKeyDel || action == kKeyF8) Delete(p, *current);
  }
}

}  // namespace postrix
