// The list menu: a framed window with a highlight bar over one-line items, paging and search.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "textui/keys.h"
#include "textui/program.h"

namespace postrix {

// Shows `items` in a window whose top-left corner is (top, left) with |rows| items visible
// (fewer when the list is shorter); a negative `rows` adds a scroll-bar column. Blocks until
// Enter, Esc or F10 and answers that key's code (13, 27 or 68).
//
// Index conventions: items[0] is item 1, items[n - 1] is item n. `index` is 1-based: on entry
// 0 (open on item 1) or the item to highlight, 1..n; on return the highlighted item (0 only for
// an empty list); an index outside 0..n opens on the nearest end of the list. Paging moves by
// one row less than the window (by one row in a one-row window). The screen under the window
// (clipped to the screen) is restored before returning.
//
// The main menu passes its 1-based array without its unused slot 0:
//   ListMenu(p, "", std::span(p.MenuTexts).subspan(1), 3, 7, 13, selection);
// A std::vector<std::string> converts implicitly.
int ListMenu(Program& p, std::string_view title, std::span<const std::string> items, int top,
             int left, int rows, int& index);

// ListMenu that also ends on every key that `ends` accepts among those the list does not use
// itself (letters, Del, F-keys other than F7 ...): it then answers -1 with the key in `key`.
int ListMenu(Program& p, std::string_view title, std::span<const std::string> items, int top,
             int left, int rows, int& index, const std::function<bool(const KeyPress&)>& ends,
             KeyPress& key);

}  // namespace postrix
