#include "incoming/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace postrix {

namespace {

bool NameIs(const xmlNode* node, std::initializer_list<const char*> names) {
  const char* name = reinterpret_cast<const char*>(node->name);
  if (!name) return false;
  for (const char* n : names) {
    if (strcasecmp(name, n) == 0) return true;
  }
  return false;
}

// What an element's tag makes of it, looked up once per element.
enum Tag : unsigned {
  kSkipped = 1u << 0,    // head, script, style, title, noscript, template: nothing shown
  kBr = 1u << 1,         // a line break
  kParagraph = 1u << 2,  // a block with an empty line before and after it
  kLine = 1u << 3,       // a block on lines of its own
  kListItem = 1u << 4,
  kQuote = 1u << 5,  // blockquote
  kCell = 1u << 6,   // td, th
  kPre = 1u << 7,
  kLink = 1u << 8,  // a
  kP = 1u << 9,
};

unsigned TagOf(const xmlNode* node) {
  static constexpr struct {
    std::string_view name;  // each a whole C string
    unsigned tag;
  } kTags[] = {
      {"head", kSkipped},
      {"script", kSkipped},
      {"style", kSkipped},
      {"title", kSkipped},
      {"noscript", kSkipped},
      {"template", kSkipped},
      {"br", kBr},
      {"p", kParagraph | kP},
      {"h1", kParagraph},
      {"h2", kParagraph},
      {"h3", kParagraph},
      {"h4", kParagraph},
      {"h5", kParagraph},
      {"h6", kParagraph},
      {"blockquote", kParagraph | kQuote},
      {"pre", kParagraph | kPre},
      {"table", kParagraph},
      {"ul", kParagraph},
      {"ol", kParagraph},
      {"dl", kParagraph},
      {"hr", kParagraph},
      {"div", kLine},
      {"li", kLine | kListItem},
      {"tr", kLine},
      {"dt", kLine},
      {"dd", kLine},
      {"section", kLine},
      {"article", kLine},
      {"header", kLine},
      {"footer", kLine},
      {"address", kLine},
      {"center", kLine},
      {"form", kLine},
      {"fieldset", kLine},
      {"td", kCell},
      {"th", kCell},
      {"a", kLink},
  };
  const char* name = reinterpret_cast<const char*>(node->name);
  if (!name) return 0;
  // Names that are equal without regard to case have the same length.
  const std::size_t length = std::strlen(name);
  for (const auto& t : kTags) {
    if (t.name.size() == length && strcasecmp(name, t.name.data()) == 0) {
      return t.tag;
    }
  }
  return 0;
}

// Builds the text: blanks collapse, line breaks and paragraph breaks are asked for and
// written only before the next visible text, so none pile up.
struct TextSink {
  std::string out;
  int pendingBreaks = 0;  // 1 = new line, 2 = empty line
  bool pendingBlank = false;
  int quote = 0;        // blockquote depth: lines begin with as many ">" and a blank
  int breakQuote = -1;  // the least depth at which the pending break was asked for

  void Break(int level) {
    pendingBreaks = std::max(pendingBreaks, level);
    if (breakQuote < 0 || quote < breakQuote) breakQuote = quote;
  }

  static bool White(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

  // A byte written as it is.
  static bool Shown(char c, bool preformatted) {
    return c != '\r' && (preformatted ? c != '\n' : !White(c));
  }

  void Text(std::string_view text, bool preformatted) {
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (Shown(c, preformatted)) {
        // What is pending goes before the first byte of the run; the others follow it on the
        // same line.
        std::size_t end = i + 1;
        while (end < text.size() && Shown(text[end], preformatted)) ++end;
        Flush();
        LineStart();
        out.append(text.substr(i, end - i));
        i = end;
        continue;
      }
      ++i;
      if (preformatted && c == '\n') {
        Flush();
        LineStart();
        out.push_back('\n');
      } else if (!preformatted && White(c)) {
        pendingBlank = true;
      }
    }
  }

  // At the start of a line, the quote marks of the blockquotes it stands in.
  void LineStart() {
    if (quote > 0 && (out.empty() || out.back() == '\n')) out += std::string(quote, '>') + " ";
  }

  void Flush() {
    if (out.empty()) {
      pendingBreaks = 0;
      pendingBlank = false;
      breakQuote = -1;
      return;
    }
    if (pendingBreaks > 0) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += "\n";
      // An empty line keeps the marks of the quote it stands in, so the quote reads as one.
      if (pendingBreaks >= 2) out += std::string(std::max(breakQuote, 0), '>') + "\n";
    } else if (pendingBlank && out.back() != '\n') {
      out.push_back(' ');
    }
    pendingBreaks = 0;
    pendingBlank = false;
    breakQuote = -1;
  }
};

// A link's address after its text, in angle brackets, where the text does not already show
// it: a newsletter or a notice of an HTML-only mail says what to open only there. Links
// within the mail (#name) and scripts are not addresses for the reader.
void LinkTarget(const xmlNode* node, TextSink& sink, std::size_t textStart) {
  xmlChar* raw = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
  if (!raw) return;
  std::string href(reinterpret_cast<const char*>(raw));
  xmlFree(raw);
  const std::size_t start = href.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return;
  href = href.substr(start, href.find_last_not_of(" \t\r\n") - start + 1);
  std::string lower = href;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool address = lower.starts_with("http://") || lower.starts_with("https://") ||
                       lower.starts_with("ftp://") || lower.starts_with("mailto:");
  if (!address) return;
  const std::string shown = textStart <= sink.out.size() ? sink.out.substr(textStart) : "";
  const std::string bare = lower.starts_with("mailto:") ? href.substr(7) : href;
  if (shown.find(bare) != std::string::npos) return;
  sink.pendingBlank = !shown.empty();
  sink.Text("<" + bare + ">", false);
}

// Outlook writes every line of a mail as a paragraph of the class MsoNormal, without
// margins, and an empty line as such a paragraph holding a no-break space: each is one line.
// The <o:p> element it puts inside each is read by the HTML parser as a paragraph "p" too.
bool OutlookLine(const xmlNode* node) {
  if (!NameIs(node, {"p"})) return false;
  xmlChar* raw = xmlGetProp(node, reinterpret_cast<const xmlChar*>("class"));
  if (!raw) return false;
  std::string cls(reinterpret_cast<const char*>(raw));
  xmlFree(raw);
  for (char& c : cls) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return cls.find("msonormal") != std::string::npos;
}

void Walk(const xmlNode* node, TextSink& sink, bool preformatted) {
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      const char* text = reinterpret_cast<const char*>(node->content);
      if (text) sink.Text(text, preformatted);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    const unsigned tag = TagOf(node);
    if (tag & kSkipped) continue;
    if (tag & kBr) {
      sink.Break(1);
      // A <br> with nothing before it on the line still makes the line.
      if (!sink.out.empty() && sink.out.back() == '\n') sink.out.push_back('\n');
      continue;
    }
    bool paragraph = (tag & kParagraph) != 0;
    bool line = (tag & kLine) != 0;
    if ((tag & kP) && OutlookLine(node)) {
      paragraph = false;
      line = true;
    } else if (paragraph && node->parent && OutlookLine(node->parent)) {
      paragraph = false;  // Outlook's <o:p> inside its line, which the parser names "p"
    }
    if (paragraph) sink.Break(2);
    if (line) sink.Break(1);
    if (tag & kListItem) {
      sink.Flush();
      sink.LineStart();
      sink.out += "- ";
    }
    const bool quoted = (tag & kQuote) != 0;
    if (quoted) ++sink.quote;
    if (tag & kCell) sink.pendingBlank = true;
    const std::size_t textStart = sink.out.size();
    Walk(node->children, sink, preformatted || (tag & kPre) != 0);
    if (tag & kLink) LinkTarget(node, sink, textStart);
    if (quoted) --sink.quote;  // the break after it is written, unquoted, before what follows
    if (paragraph) sink.Break(2);
    if (line) sink.Break(1);
  }
}

void IgnoreGenericError(void*, const char*, ...) {}
void IgnoreStructuredError(void*, xmlErrorPtr) {}

}  // namespace

std::string HtmlToText(std::string_view html, std::string_view charset) {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    // The parser reports bytes its charset cannot read on standard error, which would write
    // over the program's screen; the text it recovers is all that is wanted.
    xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructuredError);
  });
  std::string encoding(charset);
  htmlDocPtr doc = htmlReadMemory(
      html.data(), static_cast<int>(html.size()), nullptr,
      encoding.empty() ? nullptr : encoding.c_str(),
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc && !encoding.empty()) {
    // A charset libxml2 does not know: let the document say.
    doc = htmlReadMemory(
        html.data(), static_cast<int>(html.size()), nullptr, nullptr,
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  }
  if (!doc) return {};
  TextSink sink;
  Walk(xmlDocGetRootElement(doc), sink, false);
  xmlFreeDoc(doc);
  return sink.out;
}

}  // namespace postrix
