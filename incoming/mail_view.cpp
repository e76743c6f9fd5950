#include "incoming/mail_view.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "incoming/transfer_decoding.h"
#include "netmail/utf8_text.h"
#include "platform/cp866.h"

namespace postrix {

namespace {

// Only the 26 ASCII letters change, so the result does not depend on the locale and bytes of 8-bit
// text pass through untouched.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result points into the caller's text, so it must be used or copied before that text goes
// away. CR and LF are not blanks here.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsBlankLine(std::string_view line) {
  return Trim(line).empty();
}

// GMime's getters return null for a parameter or field that is absent; here that becomes an empty
// string, which the callers test with empty().
std::string Str(const char* text) {
  return text ? std::string(text) : std::string();
}

// GMime keeps its charset tables and type registry in library state that is set up once per
// process; nothing of a mail is kept there.
void InitGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
struct ObjectRef {
  // Takes over the reference the caller already holds and adds none. Null is allowed, since
  // parsing may give no message.
  explicit ObjectRef(gpointer o) : object(o) {}
  ~ObjectRef() {
    if (object) g_object_unref(object);
  }
  // A copy would release the same reference a second time.
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  gpointer object;
};

// Expects the name trimmed and in lower case, as Build stores it. Names not listed, such as 7bit,
// 8bit or an unknown one, give DEFAULT, which DecodedBody takes to mean that the bytes stand as
// they are.
GMimeContentEncoding EncodingOf(std::string_view name) {
  if (name == "base64") return GMIME_CONTENT_ENCODING_BASE64;
  if (name == "quoted-printable") return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
  if (name == "x-uuencode" || name == "x-uue" || name == "uuencode" || name == "x-uu") {
    return GMIME_CONTENT_ENCODING_UUENCODE;
  }
  return GMIME_CONTENT_ENCODING_DEFAULT;
}

// The data of a uuencoded body: what follows its "begin mode name" line (text before that
// line is not data); empty when there is none.
std::string_view UuencodedData(std::string_view raw) {
  std::size_t begin = raw.find("begin ");
  while (begin != std::string_view::npos && begin > 0 && raw[begin - 1] != '\n' &&
         raw[begin - 1] != '\r') {
    begin = raw.find("begin ", begin + 1);
  }
  if (begin == std::string_view::npos) return {};
  std::size_t eol = raw.find_first_of("\r\n", begin);
  if (eol == std::string_view::npos) return {};
  return raw.substr(eol);
}

// GMime's memory stream, parser and parser options, one set per thread for every mail it
// reads: making and freeing them for each mail cost more than reading a small mail. A mail is
// read by setting the stream on its bytes and starting the parser anew on the stream, which
// resets all the parser kept of the mail before.
class MailReader {
 public:
  static MailReader& OfThisThread() {
    thread_local MailReader reader;
    return reader;
  }

  // The stream reads `bytes` where they are, through a byte array it does not own (a stream
  // made with the buffer would copy the whole mail), for the life of this object; the parser
  // is ready to read them.
  class Borrowed {
   public:
    Borrowed(MailReader& reader, std::string& bytes) : reader_(reader) {
      reader.array_->data = reinterpret_cast<guint8*>(bytes.data());
      reader.array_->len = static_cast<guint>(bytes.size());
      g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(reader.stream_), reader.array_);
      g_mime_parser_init_with_stream(reader.parser, reader.stream_);
    }
    ~Borrowed() {
      reader_.array_->data = nullptr;
      reader_.array_->len = 0;
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

   private:
    MailReader& reader_;
  };

  GMimeParser* const parser = g_mime_parser_new();
  GMimeParserOptions* const options = g_mime_parser_options_new();

 private:
  MailReader() {
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw 8-bit text in parameters: UTF-8 when it is valid UTF-8, else koi8-r, the charset the
    // program assumes for undeclared header text.
    const char* fallback[] = {"utf-8", "koi8-r", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, fallback);
    // The stream holds the (empty) array from the start, never a freed one.
    g_mime_stream_mem_set_byte_array(GMIME_STREAM_MEM(stream_), array_);
  }
  ~MailReader() {
    g_object_unref(parser);
    g_object_unref(stream_);
    g_mime_parser_options_free(options);
    g_byte_array_free(array_, FALSE);  // the data was never the array's
  }

  GByteArray* const array_ = g_byte_array_new();
  GMimeStream* const stream_ = g_mime_stream_mem_new();
};

}  // namespace

// The first field of that name wins. The pointer leads into `header` and is good only while that
// header is neither changed nor destroyed.
const MailHeaderField* FindField(const MailHeader& header, std::string_view name) {
  for (const MailHeaderField& f : header) {
    if (EqualNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

namespace {

// `raw` without its CR and LF bytes, appended to `out`: the runs between them are copied whole,
// each line end found by memchr (the next CR and the next LF are each looked for once).
void AppendUnfolded(std::string_view raw, std::string& out) {
  const char* p = raw.data();
  const char* const end = p + raw.size();
  const auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
  };
  out.reserve(out.size() + raw.size());
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  while (p < end) {
    const char* stop = std::min(cr, lf);
    out.append(p, static_cast<std::size_t>(stop - p));
    p = stop;
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
  }
}

}  // namespace

// Builds the part tree from GMime's objects and the line index.
struct MailViewBuilder {
  // The view being filled. Its bytes and line index must already be in place, because the methods
  // below look lines up in it.
  MailView& view;

  MailHeader Fields(const std::vector<GMimeHeaderList*>& lists, int first, int last) {
    struct Raw {
      gint64 offset;
      GMimeHeader* header;
    };
    std::vector<Raw> raws;
    for (GMimeHeaderList* list : lists) {
      if (!list) continue;
      int count = g_mime_header_list_get_count(list);
      for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        raws.push_back({g_mime_header_get_offset(h), h});
      }
    }
    // One list is in file order already; the lists of an enclosed message are merged.
    const auto byOffset = [](const Raw& a, const Raw& b) { return a.offset < b.offset; };
    if (!std::is_sorted(raws.begin(), raws.end(), byOffset)) {
      std::stable_sort(raws.begin(), raws.end(), byOffset);
    }
    MailHeader out;
    out.reserve(raws.size());
    gint64 previous = -1;
    for (const Raw& r : raws) {
      if (r.offset < 0 || r.offset == previous) continue;  // the same field in both lists
      previous = r.offset;
      MailHeaderField f;
      f.firstLine = view.LineOf(static_cast<std::size_t>(r.offset));
      if (f.firstLine < first || f.firstLine > last) continue;
      f.name = Str(g_mime_header_get_raw_name(r.header));
      const char* rawValue = g_mime_header_get_raw_value(r.header);
      const std::string_view raw = rawValue != nullptr ? rawValue : "";
      std::size_t end = static_cast<std::size_t>(r.offset) + f.name.size() + 1 + raw.size();
      f.lastLine = std::clamp(view.LineOf(end > 0 ? end - 1 : 0), f.firstLine, last);
      // The value without the line ends of its continuation lines, a run at a time.
      AppendUnfolded(raw, f.value);
      out.push_back(std::move(f));
    }
    return out;
  }

  // The delimiter lines of `boundary` among lines first..last: "--" + boundary, then only
  // blanks, or "--" and blanks for the closing one, which ends the scan.
  std::vector<int> Delimiters(const std::string& boundary, int first, int last, bool& closed) {
    std::vector<int> lines;
    closed = false;
    if (boundary.empty()) return lines;
    std::string open = "--" + boundary;
    for (int n = first; n <= last; ++n) {
      std::string_view line = view.Line(n);
      // Most lines are passed over by their first two bytes.
      if (line.size() < open.size() || line[0] != '-' || line[1] != '-') continue;
      if (line.substr(0, open.size()) != open) continue;
      std::string_view rest = line.substr(open.size());
      if (rest.substr(0, 2) == "--" && IsBlankLine(rest.substr(2))) {
        lines.push_back(n);
        closed = true;
        break;
      }
      if (IsBlankLine(rest)) lines.push_back(n);
    }
    return lines;
  }

  int Build(GMimeObject* object, const std::vector<GMimeHeaderList*>& lists, int first, int last,
            int parent, int depth) {
    int index = static_cast<int>(view.parts_.size());
    view.parts_.emplace_back();
    MailPart part;
    part.parent = parent;
    part.depth = depth;
    part.firstLine = first;
    part.header = Fields(lists, first, last);

    int headerEnd = first - 1;
    for (const MailHeaderField& f : part.header) headerEnd = std::max(headerEnd, f.lastLine);
    if (headerEnd + 1 <= last && IsBlankLine(view.Line(headerEnd + 1))) {
      part.blankLine = headerEnd + 1;
    }
    part.bodyFirstLine = part.blankLine ? part.blankLine + 1 : headerEnd + 1;
    part.bodyLastLine = last;

    if (const MailHeaderField* cte = FindField(part.header, "Content-Transfer-Encoding")) {
      part.encoding = Lower(Trim(cte->value));
    }
    if (object) {
      GMimeContentType* type = g_mime_object_get_content_type(object);
      if (type) {
        part.type = Lower(Str(g_mime_content_type_get_media_type(type)));
        part.subtype = Lower(Str(g_mime_content_type_get_media_subtype(type)));
        part.charset = Lower(Trim(Str(g_mime_content_type_get_parameter(type, "charset"))));
        part.flowed =
            EqualNoCase(Trim(Str(g_mime_content_type_get_parameter(type, "format"))), "flowed");
        part.delSp =
            part.flowed &&
            EqualNoCase(Trim(Str(g_mime_content_type_get_parameter(type, "delsp"))), "yes");
      }
      std::string name = Str(g_mime_object_get_content_disposition_parameter(object, "filename"));
      if (name.empty() && type) name = Str(g_mime_content_type_get_parameter(type, "name"));
      part.fileName = std::string(Trim(name));
      const char* disposition = g_mime_object_get_disposition(object);
      part.attachment =
          !part.fileName.empty() || (disposition && EqualNoCase(disposition, "attachment"));
    }
    view.parts_[index] = std::move(part);

    if (object && GMIME_IS_MULTIPART(object)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(object);
      MailPart& self = view.parts_[index];
      // The boundary the header gives, none when it gives none: GMime's own answer makes one
      // up then and writes it into the header anew, and that writing takes gigabytes for some
      // hostile parameter lists (a parameter name of bars, a value of 0xFF bytes).
      GMimeContentType* type = g_mime_object_get_content_type(object);
      self.boundary = type ? Str(g_mime_content_type_get_parameter(type, "boundary")) : "";
      bool closed = false;
      std::vector<int> delimiters =
          Delimiters(self.boundary, self.bodyFirstLine, self.bodyLastLine, closed);
      self.delimiterLines = delimiters;
      int opens = static_cast<int>(delimiters.size()) - (closed ? 1 : 0);
      int count = std::min(opens, g_mime_multipart_get_count(multipart));
      int bodyLast = self.bodyLastLine;
      for (int i = 0; i < count; ++i) {
        int childFirst = delimiters[i] + 1;
        int childLast =
            (i + 1 < static_cast<int>(delimiters.size())) ? delimiters[i + 1] - 1 : bodyLast;
        GMimeObject* child = g_mime_multipart_get_part(multipart, i);
        int c = Build(child, {g_mime_object_get_header_list(child)}, childFirst, childLast, index,
                      depth + 1);
        view.parts_[index].children.push_back(c);
      }
    } else if (object && GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (inner) {
        GMimeObject* body = g_mime_message_get_mime_part(inner);
        std::vector<GMimeHeaderList*> innerLists{
            g_mime_object_get_header_list(GMIME_OBJECT(inner))};
        if (body) innerLists.push_back(g_mime_object_get_header_list(body));
        int first2 = view.parts_[index].bodyFirstLine;
        int last2 = view.parts_[index].bodyLastLine;
        int c = Build(body, innerLists, first2, last2, index, depth + 1);
        view.parts_[index].children.push_back(c);
      }
    }
    return index;
  }
};

void MailView::IndexLines() {
  lineStarts_.clear();
  lineEnds_.clear();
  // Room for lines of about 60 bytes, so that a mail's index is seldom moved as it grows.
  lineStarts_.reserve(bytes_.size() / 60 + 4);
  lineEnds_.reserve(bytes_.size() / 60 + 4);
  std::size_t start = 0;
  const char* data = bytes_.data();
  const std::size_t size = bytes_.size();
  for (std::size_t i = start; i < size; ++i) {
    const void* cr = std::memchr(data + i, '\r', size - i);
    if (cr == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    lineStarts_.push_back(start);
    lineEnds_.push_back(i);
    if (i + 1 < size && data[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes_.size()) {
    lineStarts_.push_back(start);
    lineEnds_.push_back(bytes_.size());
  }
}

MailView MailView::Parse(std::string bytes) {
  InitGMime();
  MailView view;
  view.bytes_ = std::move(bytes);
  view.IndexLines();

  MailReader& reader = MailReader::OfThisThread();
  MailReader::Borrowed borrowed(reader, view.bytes_);
  ObjectRef body(g_mime_parser_construct_part(reader.parser, reader.options));

  MailViewBuilder builder{view};
  view.parts_.reserve(4);  // a mail, a multipart and its parts seldom need more
  int last = view.lineCount();
  if (body.object) {
    GMimeObject* part = GMIME_OBJECT(body.object);
    builder.Build(part, {g_mime_object_get_header_list(part)}, 1, last, -1, 0);
  } else {
    builder.Build(nullptr, {}, 1, last, -1, 0);
  }
  return view;
}

MailView MailView::Read(Program& p, std::string_view path) {
  return Parse(p.fs.ReadAll(path));
}

// Lines count from 1. The result points into bytes_ and lacks the line end; a number out of range
// gives empty text.
std::string_view MailView::Line(int n) const {
  if (n < 1 || n > lineCount()) return {};
  std::size_t s = lineStarts_[n - 1];
  return std::string_view(bytes_).substr(s, lineEnds_[n - 1] - s);
}

int MailView::LineOf(std::size_t offset) const {
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return std::max(1, static_cast<int>(it - lineStarts_.begin()));
}

// Line ends between the lines are kept, that of the last line is not. Limits outside the text are
// drawn in, and an empty range gives empty text.
std::string_view MailView::Lines(int first, int last) const {
  first = std::max(first, 1);
  last = std::min(last, lineCount());
  if (first > last) return {};
  std::size_t s = lineStarts_[first - 1];
  return std::string_view(bytes_).substr(s, lineEnds_[last - 1] - s);
}

std::string_view MailView::RawBody(const MailPart& part) const {
  return Lines(part.bodyFirstLine, part.bodyLastLine);
}

// Base64 and quoted-printable are undone by our own decoders (transfer_decoding.h), which give
// GMime's bytes; uuencoded data goes through GMime's.
void MailView::DecodeBody(const MailPart& part,
                          const std::function<void(std::string_view)>& sink) const {
  GMimeContentEncoding encoding = EncodingOf(part.encoding);
  if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
    sink(DecodedBody(part));  // its line-end repair looks across the whole text
    return;
  }
  std::string_view raw = RawBody(part);
  if (encoding == GMIME_CONTENT_ENCODING_DEFAULT) {
    sink(raw);
    return;
  }
  // A body decoded a piece at a time needs room for one piece only.
  constexpr std::size_t kPiece = 256 * 1024;
  if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
    Base64Decoder decoder;
    std::string out;
    out.reserve(std::min(raw.size(), kPiece) / 4 * 3 + 3);
    while (!raw.empty()) {
      const std::size_t take = std::min(raw.size(), kPiece);
      out.clear();
      decoder.Step(raw.substr(0, take), out);
      if (!out.empty()) sink(out);
      raw.remove_prefix(take);
    }
    return;
  }
  raw = UuencodedData(raw);
  GMimeEncoding state;
  g_mime_encoding_init_decode(&state, encoding);
  state.state = GMIME_UUDECODE_STATE_BEGIN;
  std::string out(g_mime_encoding_outlen(&state, std::min(raw.size(), kPiece)) + 16, '\0');
  while (!raw.empty()) {
    const std::size_t take = std::min(raw.size(), kPiece);
    const std::size_t n = g_mime_encoding_step(&state, raw.data(), take, out.data());
    if (n > 0) sink(std::string_view(out.data(), n));
    raw.remove_prefix(take);
  }
  const std::size_t n = g_mime_encoding_flush(&state, nullptr, 0, out.data());
  if (n > 0) sink(std::string_view(out.data(), n));
}

void MailView::AppendDecodedBody(const MailPart& part, std::string& out) const {
  if (EncodingOf(part.encoding) != GMIME_CONTENT_ENCODING_BASE64) {
    DecodeBody(part, [&out](std::string_view piece) { out += piece; });
    return;
  }
  // The same pieces as DecodeBody's, decoded where they are kept.
  constexpr std::size_t kPiece = 256 * 1024;
  std::string_view raw = RawBody(part);
  out.reserve(out.size() + raw.size() / 4 * 3 + 3);
  Base64Decoder decoder;
  for (; !raw.empty(); raw.remove_prefix(std::min(raw.size(), kPiece))) {
    decoder.Step(raw.substr(0, std::min(raw.size(), kPiece)), out);
  }
}

std::string MailView::DecodedBody(const MailPart& part) const {
  std::string_view raw = RawBody(part);
  GMimeContentEncoding encoding = EncodingOf(part.encoding);
  if (encoding == GMIME_CONTENT_ENCODING_DEFAULT) return std::string(raw);
  std::string out;
  if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
    Base64Decoder().Step(raw, out);
    return out;
  }
  if (encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
    raw = UuencodedData(raw);
    if (raw.empty()) return {};
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    state.state = GMIME_UUDECODE_STATE_BEGIN;
    out.assign(g_mime_encoding_outlen(&state, raw.size()) + 16, '\0');
    out.resize(g_mime_encoding_flush(&state, raw.data(), raw.size(), out.data()));
    return out;
  }
  QuotedPrintableDecoder().Step(raw, out);
  if (out.find("\r\r\n") != std::string::npos) {
    // A text with CR LF line ends, encoded where LF ends a line (mutt, Python), has "=0D"
    // before each hard line break; the CR LF of the break then stands for the LF alone.
    std::string fixed;
    fixed.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\r' && i + 2 < out.size() && out[i + 1] == '\r' && out[i + 2] == '\n') {
        continue;
      }
      fixed.push_back(out[i]);
    }
    out = std::move(fixed);
  }
  return out;
}

// Appends to `out` the indexes of the text parts at or below `index`, in mail order. An attachment
// ends the descent, so text within an attached multipart is not collected.
void MailView::CollectTextParts(int index, std::vector<int>& out) const {
  const MailPart& part = parts_[index];
  // A forwarded message without a file name is shown below the text, as mail clients do.
  if (part.attachment && !(part.IsMessage() && part.fileName.empty())) return;
  if (part.IsText()) {
    out.push_back(index);
    return;
  }
  if (part.IsMessage()) {
    for (int c : part.children) CollectTextParts(c, out);
    return;
  }
  if (!part.IsMultipart()) return;
  if (part.subtype == "alternative") {
    // The plain text a mail client writes beside its HTML; else the last (richest) form
    // that gives text.
    for (int c : part.children) {
      // Only direct children are looked at here; plain text nested deeper is found by the search
      // below, if at all.
      const MailPart& child = parts_[c];
      if (!child.attachment && child.IsText() && child.subtype == "plain") {
        out.push_back(c);
        return;
      }
    }
    for (auto it = part.children.rbegin(); it != part.children.rend(); ++it) {
      // Each form is collected into a list of its own, so the first one from the end that gives
      // text is taken whole and forms are never mixed.
      std::vector<int> found;
      CollectTextParts(*it, found);
      if (!found.empty()) {
        out.insert(out.end(), found.begin(), found.end());
        return;
      }
    }
    return;
  }
  for (int c : part.children) CollectTextParts(c, out);
}

std::vector<int> MailView::TextParts() const {
  std::vector<int> out;
  CollectTextParts(0, out);
  return out;
}

std::vector<int> MailView::Attachments() const {
  std::vector<int> out;
  // Walks the flat list, not the tree, so attachments inside an enclosed message are found as
  // well. A multipart is passed over even if it has a name, and its children are judged one by
  // one.
  for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
    const MailPart& part = parts_[i];
    if (part.IsMultipart()) continue;
    // This comes before the exceptions below, so a named text, message or signature is listed too.
    if (!part.fileName.empty()) {
      out.push_back(i);
      continue;
    }
    // Data without a name (an inline image, a scanner's PDF, a text sent as an attachment)
    // is still the sender's data. Not data: the text that is shown, a notice's status parts,
    // an enclosed message (shown below the text), and signatures.
    if (!part.children.empty() || part.type == "message") continue;
    // Whether TextParts picked this text plays no part: an alternative form that is not shown is
    // not listed as an attachment either.
    if (part.IsText() && !part.attachment) continue;
    if (part.subtype == "pgp-signature" || part.subtype == "pkcs7-signature" ||
        part.subtype == "x-pkcs7-signature" || part.subtype == "pgp-keys") {
      continue;
    }
    out.push_back(i);
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence at `pos`; false (and one byte consumed) for an invalid one.
bool NextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) {
  auto b = static_cast<unsigned char>(s[pos]);
  // The top bits of the first byte give the length; 0 marks a byte that cannot begin a sequence.
  // For D0 9F, D0 >> 5 is 6, so the length is 2; the payload bits 10 and 1F (hex) join as 10 << 6
  // | 1F = 41F.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return false;
  }
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i < len; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c >> 6) != 2) {
      // Stepping over one byte only lets the next be tried as a start: D0 followed by "A" gives
      // one failure and then "A". `cp` may hold a partial value by now and must not be used.
      ++pos;
      return false;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  pos += len;
  return true;
}

// Null means there is no substitute, while an empty string means the character is dropped, so
// callers must test the pointer and not the text.
const char* PlainForm(char32_t cp) {
  switch (cp) {
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return "-";
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
      return "\"";
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
      return "'";
    case 0x2026:
      return "...";
    case 0x00A0:
    case 0x2002:
    case 0x2003:
    case 0x2007:
    case 0x2009:
    case 0x200A:
    case 0x202F:
      return " ";
    case 0x200B:
    case 0xFEFF:
      return "";
    default:
      return nullptr;
  }
}

}  // namespace

bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8) {
  InitGMime();
  std::string name(Trim(charset));
  // A missing charset is reported as failure, not replaced by an assumed one.
  if (name.empty()) return false;
  // GMime knows the names mails give charsets ("latin1", "x-mac-cyrillic") by their iconv ones.
  const char* iconv_name = g_mime_charset_iconv_name(name.c_str());
  return ForeignCharsetToUtf8(iconv_name != nullptr ? iconv_name : name, bytes, utf8);
}

// With no bytes to convert, only the charset name can decide the answer.
bool CharsetReadable(std::string_view charset) {
  std::string nothing;
  return CharsetToUtf8(charset, {}, nothing);
}

namespace {

// `value` in decimal as printf's "%0*lld" writes it: at least `width` digits, zeros before, a
// "-" before those of a negative value.
void AppendDecimal(std::string& out, long long value, int width) {
  char digits[24];
  int n = 0;
  unsigned long long v = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                   : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) out += '-';
  for (int i = n; i < width - (value < 0 ? 1 : 0); ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

bool CanonicalMailDate(std::string_view value, std::string& canonical) {
  InitGMime();
  std::string text(Trim(value));
  if (text.empty()) return false;
  GDateTime* date = g_mime_utils_header_decode_date(text.c_str());
  if (!date) return false;
  // Written here, not by the C library's date format, whose names follow the locale.
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int weekday = g_date_time_get_day_of_week(date);
  const int month = g_date_time_get_month(date);
  const int year = g_date_time_get_year(date);
  const GTimeSpan offset = g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE;
  const GTimeSpan minutes = offset < 0 ? -offset : offset;
  // "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", written without the C library's formatting.
  canonical.clear();
  canonical.append(kDays[std::clamp(weekday, 1, 7) - 1]).append(", ");
  AppendDecimal(canonical, g_date_time_get_day_of_month(date), 1);
  canonical.append(" ").append(kMonths[std::clamp(month, 1, 12) - 1]).append(" ");
  AppendDecimal(canonical, year, 4);
  canonical += ' ';
  AppendDecimal(canonical, g_date_time_get_hour(date), 2);
  canonical += ':';
  AppendDecimal(canonical, g_date_time_get_minute(date), 2);
  canonical += ':';
  AppendDecimal(canonical, g_date_time_get_second(date), 2);
  canonical += ' ';
  canonical += offset < 0 ? '-' : '+';
  AppendDecimal(canonical, static_cast<long long>(minutes / 60), 2);
  AppendDecimal(canonical, static_cast<long long>(minutes % 60), 2);
  g_date_time_unref(date);
  return true;
}

// Tries ASCII, then PlainForm, then the CP866 table, so a no-break space becomes a plain one
// although CP866 has its own. The output can differ in length from the input: an ellipsis gives
// three bytes and a zero-width space none, so positions in one text do not fit the other.
std::string Cp866FromUtf8(std::string_view utf8, char missing) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!NextCodePoint(utf8, pos, cp)) {
      // NextCodePoint moved on by one byte, so a run of invalid bytes gives one `missing` for each
      // byte and the loop cannot stall.
      out.push_back(missing);
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (const char* plain = PlainForm(cp)) {
      out += plain;
    } else if (auto b = Cp866FromUnicode(cp)) {
      out.push_back(static_cast<char>(*b));
    } else {
      out.push_back(missing);
    }
  }
  return out;
}

}  // namespace postrix
