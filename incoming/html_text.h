// The text of an HTML mail part, as a reader would see it.
#pragma once

#include <string>
#include <string_view>

namespace postrix {

// The readable text of an HTML document in the charset `charset` (empty: as the document
// says, else windows-1252), as UTF-8 lines joined by "\n": tags removed, entities decoded,
// runs of white space made one blank, a line break at each block element (paragraph, div,
// list item, table row, heading, <br>) and an empty line between paragraphs; the contents of
// head, script and style are left out; list items begin with "- ". Parsed by libxml2's HTML
// parser, which reads broken HTML as browsers do.
std::string HtmlToText(std::string_view html, std::string_view charset);

}  // namespace postrix
