// The text of HTML-only mail parts.
#include "incoming/html_text.h"

#include <gtest/gtest.h>

namespace postrix {
namespace {

// One row of the table: the inputs of a single HtmlToText call and the exact text it must return.
// Rows share nothing, so one can be added or moved freely.
struct HtmlCase {
  const char* what;
  std::string html;
  // Charset declared outside the document. Empty means none was given; a name the parser does not
  // know must fall back to the document's own meta tag.
  std::string charset;
  // Compared whole, so a stray blank or a line break after the last block fails the row.
  std::string text;
};

TEST(HtmlToText, TagsOutEntitiesDecodedBlocksBroken) {
  // Expected breaks depend on the block: plain paragraphs get an empty line between them, divs and
  // table rows one line break. In the quote row the empty line before the nested quote carries
  // ">", the one inside it ">>".
  const std::vector<HtmlCase> cases = {
      {"paragraphs and entities (Outlook web)",
       "<html><head><title>t</title><style>p{x:y}</style></head><body><p>Fish &amp; "
       "chips&nbsp;&mdash; &laquo;ok&raquo;</p><p>second</p></body></html>",
       "utf-8", "Fish & chips\u00a0\u2014 \u00abok\u00bb\n\nsecond"},
      {"line breaks, divs and lists (Gmail)",
       "<div>one<br>two</div><div><ul><li>a</li><li>b</li></ul></div>", "", "one\ntwo\n\n- a\n- b"},
      {"white space collapses, script left out",
       "<p>  many\r\n   blanks <script>var x = 1;</script>here </p>", "", "many blanks here"},
      {"broken markup still gives its text", "<b>bold <i>both</b> end", "", "bold both end"},
      {"koi8-r document", "<p>\xF0\xD2\xC9\xD7\xC5\xD4</p>", "koi8-r", "Привет"},
      {"charset the parser does not know: the document's own",
       "<meta charset=\"utf-8\"><p>Привет</p>", "x-unknown-charset", "Привет"},
      {"table cells apart", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "",
       "a b\nc"},
      {"preformatted text keeps its lines", "<pre>a  b\nc</pre>", "", "a  b\nc"},
      {"Outlook's MsoNormal paragraphs are lines, a no-break space one an empty line",
       "<p class=MsoNormal>Hello!<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p>"
       "<p class=MsoNormal>one<o:p></o:p></p><p class=MsoNormal>two<o:p></o:p></p>",
       "", "Hello!\n\u00a0\none\ntwo"},
      {"a quote keeps its marks, nested ones more (Gmail, Thunderbird)",
       "<div>Yes.</div><div>On Fri Olga wrote:<br></div><blockquote>Come?<br><br>"
       "<blockquote><p>first</p><p>second</p></blockquote></blockquote><div>Ivan</div>",
       "", "Yes.\nOn Fri Olga wrote:\n\n> Come?\n>\n>> first\n>>\n>> second\n\nIvan"},
      {"a link's address follows its text, unless the text shows it (newsletters, notices)",
       "<p><a href=\" https://example.com/confirm?id=1 \">Confirm</a>, "
       "<a href=\"https://example.org/\">https://example.org/</a>, "
       "<a href=\"mailto:ivan@example.ru\">ivan@example.ru</a>, <a href=\"#top\">top</a>, "
       "<a href=\"mailto:olga@example.ru\">Olga</a></p>",
       "",
       "Confirm <https://example.com/confirm?id=1>, https://example.org/, ivan@example.ru, top, "
       "Olga <olga@example.ru>"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
  for (const HtmlCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HtmlToText(c.html, c.charset), c.text);
  }
}

// Bytes the declared charset cannot read give what text there is, and nothing is written on
// standard error (it would land on the program's screen).
TEST(HtmlToText, UnreadableBytesAreQuiet) {
  // Capture has to start before the call, or output written during the conversion would be missed.
  testing::internal::CaptureStderr();
  // In UTF-8, \x98 and \x9c cannot start a character, and \xdc needs a continuation byte, which
  // \x0e is not.
  const std::string text = HtmlToText("<p>ok \x98\x9c\xdc\x0e bad</p>", "utf-8");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Only the readable ends are checked; what stands for the bad bytes is left open.
  EXPECT_EQ(text.substr(0, 3), "ok ");
  EXPECT_EQ(text.substr(text.size() - 4), " bad");
}

}  // namespace
}  // namespace postrix
