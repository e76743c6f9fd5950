// Stored netmail messages: one "*.msg" file per message, a fixed 190-byte header followed by
// the body text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

// Attribute bits the program tests, sets and clears; every other bit keeps its value.
enum MsgAttribute : std::uint16_t {
  kAttrPrivate = 0x0001,
  kAttrRecd = 0x0004,
  kAttrFileAttached = 0x0010,  // the subject holds the attached files' paths, blank-separated
  kAttrKillSent = 0x0080,
  kAttrLocal = 0x0100,  // outgoing mail, not yet sent
};
// The attribute of a message created from received e-mail: Private, Recd and KillSent.
inline constexpr std::uint16_t kImportedAttributes = kAttrPrivate | kAttrRecd | kAttrKillSent;

inline constexpr std::size_t kMsgHeaderSize = 190;

// The header record. Text fields hold the raw field bytes: ReadMsgHeader fills them to their
// full width, so a header read and written back is unchanged byte for byte; the writer cuts a
// longer value to the field width and fills a shorter one with blanks (append NULs to a value
// to get NUL padding instead). Use MsgFieldText to read a field as text.
struct MsgHeader {
  std::string fromUserName;  // 36 bytes
  std::string toUserName;    // 36 bytes
  std::string subject;       // 72 bytes
  std::string dateTime;      // 20 bytes: "05 Aug 02  12:34:56" and a NUL
  std::int16_t timesRead = 0;
  std::int16_t destNode = 0;
  std::int16_t origNode = 0;
  std::int16_t cost = 0;
  std::int16_t origNet = 0;
  std::int16_t destNet = 0;
  std::int16_t destZone = 0;
  std::int16_t origZone = 0;
  std::int16_t destPoint = 0;
  std::int16_t origPoint = 0;
  std::int16_t replyTo = 0;
  std::uint16_t attribute = 0;  // MsgAttribute bits
  std::int16_t nextReply = 0;
};

// The text of a header field: the bytes up to its first NUL (the whole field when it has
// none), every byte below 32 made a blank, leading and trailing blanks removed.
std::string MsgFieldText(std::string_view field);

// The 190 header bytes of a record, and a record from header bytes (missing bytes read as NUL).
std::string EncodeMsgHeader(const MsgHeader& header);
MsgHeader DecodeMsgHeader(std::string_view bytes);

// Reads bytes 0 to 189 of a message file; a file that does not exist fails with 53.
MsgHeader ReadMsgHeader(Program& p, std::string_view path);
// Overwrites bytes 0 to 189 of a message file; the body is not touched.
void WriteMsgHeader(Program& p, std::string_view path, const MsgHeader& header);
// The body lines from byte 190 by the text line rule (a line ends at CR, an LF right after it
// belongs to the line end, other LFs stay in the line, NULs are dropped).
std::vector<std::string> MsgBodyLines(Program& p, std::string_view path);
// The same lines from the bytes of a whole message file, for a caller that has read it anyway.
std::vector<std::string> MsgBodyLinesOf(std::string_view message);
// Creates (or replaces) a message file holding the 190 header bytes with no line end; the
// caller writes the body lines, each ended by CR LF, and closes the writer.
TextWriter CreateMessage(Program& p, std::string_view path, const MsgHeader& header);

// Special body lines.
inline constexpr char kSoh = '\x01';
// A kludge line begins with SOH.
inline bool IsKludgeLine(std::string_view line) {
  return !line.empty() && line[0] == kSoh;
}
// The keyword of a kludge line: from its second byte up to its first blank ("Subject:").
std::string KludgeKeyword(std::string_view line);
// A tearline begins with "--- "; its text is what follows.
inline bool IsTearline(std::string_view line) {
  return line.starts_with("--- ");
}
std::string TearlineText(std::string_view line);
// An origin line begins with " * Origin:".
inline bool IsOriginLine(std::string_view line) {
  return line.starts_with(" * Origin:");
}
// " * Origin: " + text + " (" + address + ")".
std::string OriginLine(std::string_view text, std::string_view address);

}  // namespace postrix
