#include "netmail/msg_header.h"

#include <algorithm>
#include <type_traits>

#include "platform/error.h"

namespace postrix {
namespace {

// Field layout: offsets and widths of the text fields, then the 16-bit integers from 164.
constexpr std::size_t kFromOffset = 0, kFromWidth = 36;
constexpr std::size_t kToOffset = 36, kToWidth = 36;
constexpr std::size_t kSubjectOffset = 72, kSubjectWidth = 72;
constexpr std::size_t kDateOffset = 144, kDateWidth = 20;
constexpr std::size_t kIntegersOffset = 164;

void PutText(std::string& record, std::size_t offset, std::size_t width, std::string_view text) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  record.replace(offset, width, field);
}

void PutWord(std::string& record, std::size_t& offset, std::uint16_t value) {
  record[offset++] = static_cast<char>(value & 0xFF);
  record[offset++] = static_cast<char>(value >> 8);
}

std::uint16_t GetWord(std::string_view record, std::size_t& offset) {
  const auto lo = static_cast<std::uint8_t>(record[offset++]);
  const auto hi = static_cast<std::uint8_t>(record[offset++]);
  return static_cast<std::uint16_t>(lo | hi << 8);
}

// Every integer field in file order, so that encoding and decoding cannot disagree.
template <typename Header, typename Visit>
void ForEachInteger(Header& h, Visit visit) {
  visit(h.timesRead);
  visit(h.destNode);
  visit(h.origNode);
  visit(h.cost);
  visit(h.origNet);
  visit(h.destNet);
  visit(h.destZone);
  visit(h.origZone);
  visit(h.destPoint);
  visit(h.origPoint);
  visit(h.replyTo);
  visit(h.attribute);
  visit(h.nextReply);
}

}  // namespace

// Made once at its length: the control characters stand as blanks, so the blanks trimmed are
// those and the blanks themselves.
std::string MsgFieldText(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  const auto blank = [](char c) { return c == ' ' || static_cast<std::uint8_t>(c) < 32; };
  std::size_t first = 0, end = field.size();
  while (first < end && blank(field[first])) ++first;
  while (end > first && blank(field[end - 1])) --end;
  std::string text(field.substr(first, end - first));
  for (char& c : text) {
    if (static_cast<std::uint8_t>(c) < 32) c = ' ';
  }
  return text;
}

std::string EncodeMsgHeader(const MsgHeader& h) {
  std::string record(kMsgHeaderSize, '\0');
  PutText(record, kFromOffset, kFromWidth, h.fromUserName);
  PutText(record, kToOffset, kToWidth, h.toUserName);
  PutText(record, kSubjectOffset, kSubjectWidth, h.subject);
  PutText(record, kDateOffset, kDateWidth, h.dateTime);
  std::size_t offset = kIntegersOffset;
  ForEachInteger(h,
                 [&](auto value) { PutWord(record, offset, static_cast<std::uint16_t>(value)); });
  return record;
}

MsgHeader DecodeMsgHeader(std::string_view bytes) {
  // A short record is read with NULs for its missing bytes; a whole one where it is.
  std::string padded;
  if (bytes.size() < kMsgHeaderSize) {
    padded = std::string(bytes);
    padded.resize(kMsgHeaderSize, '\0');
    bytes = padded;
  }
  const std::string_view record = bytes.substr(0, kMsgHeaderSize);
  MsgHeader h;
  h.fromUserName = record.substr(kFromOffset, kFromWidth);
  h.toUserName = record.substr(kToOffset, kToWidth);
  h.subject = record.substr(kSubjectOffset, kSubjectWidth);
  h.dateTime = record.substr(kDateOffset, kDateWidth);
  std::size_t offset = kIntegersOffset;
  ForEachInteger(h, [&](auto& field) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(GetWord(record, offset));
  });
  return h;
}

MsgHeader ReadMsgHeader(Program& p, std::string_view path) {
  // Opening for byte access would create a missing file; a missing message is an error.
  if (!p.fs.IsFile(path)) Fail(kErrFileNotFound, "read message header: " + std::string(path));
  // A file held in memory is read there (byte access would first write it out to the disk).
  if (p.fs.HeldInMemory(path)) {
    return DecodeMsgHeader(std::string_view(p.fs.ReadAll(path)).substr(0, kMsgHeaderSize));
  }
  BinaryFile file = p.fs.OpenBinary(path);
  std::string bytes = file.Read(0, kMsgHeaderSize);
  file.Close();
  return DecodeMsgHeader(bytes);
}

void WriteMsgHeader(Program& p, std::string_view path, const MsgHeader& header) {
  BinaryFile file = p.fs.OpenBinary(path);
  file.Write(0, EncodeMsgHeader(header));
  file.Close();
}

namespace {

std::vector<std::string> LinesOf(TextReader reader) {
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

}  // namespace

std::vector<std::string> MsgBodyLines(Program& p, std::string_view path) {
  return LinesOf(p.fs.OpenText(path, kMsgHeaderSize));
}

// TextReader's line rule on the bytes where they are: no copy of the message, the lines counted
// first so that the list is made once, and each line made at its length.
std::vector<std::string> MsgBodyLinesOf(std::string_view message) {
  std::vector<std::string> lines;
  if (message.size() <= kMsgHeaderSize) return lines;
  std::string_view rest = message.substr(kMsgHeaderSize);
  lines.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\r')) + 1);
  while (!rest.empty()) {
    const std::size_t cr = rest.find('\r');
    const std::string_view text = rest.substr(0, cr);
    std::string& line = lines.emplace_back();
    if (text.find('\0') == std::string_view::npos) {
      line.assign(text);
    } else {
      line.reserve(text.size());
      for (char c : text) {
        if (c != '\0') line += c;
      }
    }
    if (cr == std::string_view::npos) break;
    rest.remove_prefix(cr + 1);
    if (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
  }
  return lines;
}

TextWriter CreateMessage(Program& p, std::string_view path, const MsgHeader& header) {
  TextWriter writer = p.fs.CreateText(path);
  writer.Write(EncodeMsgHeader(header));
  return writer;
}

std::string KludgeKeyword(std::string_view line) {
  if (!IsKludgeLine(line)) return {};
  std::string_view rest = line.substr(1);
  return std::string(rest.substr(0, rest.find(' ')));
}

std::string TearlineText(std::string_view line) {
  return IsTearline(line) ? std::string(line.substr(4)) : std::string();
}

std::string OriginLine(std::string_view text, std::string_view address) {
  return " * Origin: " + std::string(text) + " (" + std::string(address) + ")";
}

}  // namespace postrix
