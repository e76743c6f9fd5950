// The parsed view of one received e-mail: its header fields unfolded, its MIME part tree with
// boundaries, transfer encodings, charsets and file names, and where each piece stands in the
// file as physical line numbers.
//
// The import works on the mail's lines (it counts them, copies ranges of them, hands them to
// the tools), so every position here is a line number by the program's own line rule (a line
// ends at CR, an LF right after it belongs to the line end), counted from 1. What a line *is*
// (a header, a part's header, its data, a delimiter) comes from a real MIME reader, GMime:
// it reads Content-Type and Content-Disposition parameters the RFC 2045/2231 way (quoting,
// continuations, charset'lang'%XX), decodes RFC 2047 words in parameter values, knows
// message/rfc822 parts and nested multiparts. GMime gives each header field its byte offset;
// the part ranges are then found on the lines by the delimiters of the boundaries GMime read,
// so that header lines, part headers, data and delimiters each have their line numbers.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// One header field with its continuation lines.
struct MailHeaderField {
  std::string name;   // as written, without the colon ("Subject")
  std::string value;  // raw bytes after the colon, unfolded: the line ends of continuation
                      // lines removed, their leading blanks kept; no line end at the end
  int firstLine = 0;  // physical line of the field's name
  int lastLine = 0;   // physical line of its last continuation line
  // The field as one line: name + ":" + value ("Subject: =?koi8-r?B?...?= =?koi8-r?B?...?=").
  std::string Line() const { return name + ":" + value; }
};

using MailHeader = std::vector<MailHeaderField>;

// The first field named `name` (ASCII case-insensitive), or nullptr.
const MailHeaderField* FindField(const MailHeader& header, std::string_view name);

// One MIME entity: the mail itself (parts[0]), a part of a multipart, or the message enclosed
// in a message/rfc822 part.
struct MailPart {
  int parent = -1;            // index into MailView::parts(); -1 for the mail itself
  std::vector<int> children;  // the parts of a multipart; the enclosed message of a
                              // message/rfc822 part
  int depth = 0;              // 0 for the mail, one more per level of nesting

  std::string type = "text";      // lower case; text/plain when nothing is declared
  std::string subtype = "plain";  // lower case
  std::string charset;            // lower case; empty when none is declared
  std::string encoding;           // Content-Transfer-Encoding, lower case; empty for none
  std::string boundary;           // multipart only: the boundary parameter as declared
  bool flowed = false;            // text/plain; format=flowed (lines ending in a blank go on)
  bool delSp = false;             // flowed with delsp=yes: that blank is not part of the text
  std::string fileName;           // UTF-8: filename (Content-Disposition), else name
                                  // (Content-Type), decoded; empty when the part has none
  bool attachment = false;        // Content-Disposition: attachment, or a file name
  MailHeader header;              // the part's own header fields (all of them for the mail)

  int firstLine = 0;                // first line of the part (its first header line)
  int blankLine = 0;                // the empty line that ends its header; 0 when there is none
  int bodyFirstLine = 0;            // first line of its body (after the blank line)
  int bodyLastLine = 0;             // last line of the body; < bodyFirstLine when the body is empty
  std::vector<int> delimiterLines;  // multipart: the lines "--boundary" that open each part,
                                    // then the closing "--boundary--" line when present

  bool IsMultipart() const { return type == "multipart"; }
  bool IsMessage() const { return type == "message" && subtype == "rfc822"; }
  bool IsText() const { return type == "text"; }
};

class MailView {
 public:
  // Parses the bytes of an e-mail file. Never fails: what cannot be read as MIME is a
  // single text/plain part, and a file without an empty line is all header.
  static MailView Parse(std::string bytes);
  // Reads and parses the e-mail file `path` (throws Failure when it cannot be read).
  static MailView Read(Program& p, std::string_view path);

  const std::vector<MailPart>& parts() const { return parts_; }
  const MailPart& mail() const { return parts_[0]; }
  // The mail's header fields, in file order.
  const MailHeader& header() const { return parts_[0].header; }
  // The line that ends the mail's header (0 when the file has none).
  int headerBlankLine() const { return parts_[0].blankLine; }
  int lineCount() const { return static_cast<int>(lineStarts_.size()); }

  // The whole mail as read.
  std::string_view Bytes() const { return bytes_; }
  // Line `n` (1..lineCount()) without its line end.
  std::string_view Line(int n) const;
  // The line holding byte `offset`.
  int LineOf(std::size_t offset) const;
  // The raw bytes of lines first..last, each line end included except the last one's.
  std::string_view Lines(int first, int last) const;
  // A part's body as written (transfer encoded).
  std::string_view RawBody(const MailPart& part) const;
  // A part's body with its transfer encoding (base64, quoted-printable, x-uuencode) undone;
  // the raw body for 7bit, 8bit, binary and unknown encodings.
  std::string DecodedBody(const MailPart& part) const;
  // The same handed to `sink` in pieces, for a body that need not be held whole (a big
  // attachment): a base64 or uuencoded body is decoded a quarter of a megabyte at a time.
  void DecodeBody(const MailPart& part, const std::function<void(std::string_view)>& sink) const;
  // What DecodeBody hands over, appended to `out` (for a body that is to be held whole).
  void AppendDecodedBody(const MailPart& part, std::string& out) const;

  // The text parts a reader shows as the message, in order: in multipart/alternative the
  // text/plain one (else the richest text), in other multiparts every inline text part, and
  // those of enclosed (forwarded, returned) messages; parts that are attachments are not
  // walked. Indices into parts().
  std::vector<int> TextParts() const;
  // The attachments, in file order: the named parts (enclosed messages included), and the
  // parts without a name that hold data rather than the shown text (not multipart, message,
  // inline text or signature parts).
  std::vector<int> Attachments() const;

 private:
  std::string bytes_;
  std::vector<std::size_t> lineStarts_;  // byte offset of each line's start
  std::vector<std::size_t> lineEnds_;    // byte offset of each line's end (before CR)
  std::vector<MailPart> parts_;

  void IndexLines();
  void CollectTextParts(int index, std::vector<int>& out) const;
  friend struct MailViewBuilder;
};

// `bytes` in the charset `charset` (a name as mails declare it: iso-8859-1, windows-1252,
// koi8-u, ...) as UTF-8, a byte it cannot read as "?"; false when the charset is unknown.
bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);

// True when CharsetToUtf8 can read text in `charset`; nothing is converted.
bool CharsetReadable(std::string_view charset);

// The date of a "Date:" value as mail programs write it (with or without the weekday, full
// day or month names, one-digit hours, comments, two-digit years) in the one form
// "Fri, 2 Mar 2001 09:07:13 +0300", the time as the sender wrote it; false when it holds no
// date.
bool CanonicalMailDate(std::string_view value, std::string& canonical);

// UTF-8 text in code page 866: letters and signs that code page 866 has as themselves,
// typographic quotes, dashes and blanks as their plain forms, anything else as `missing`.
std::string Cp866FromUtf8(std::string_view utf8, char missing = '?');

}  // namespace postrix
