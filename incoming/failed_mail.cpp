#include "incoming/failed_mail.h"

#include <cstdint>

#include "incoming/mail_view.h"
#include "netmail/mail_date.h"
#include "netmail/msg_header.h"
#include "netmail/msg_numbers.h"
#include "textui/screen.h"

namespace postrix {
namespace {

// Opens every notice, right after the header: no imported message begins so (its first line
// is the INTL kludge), so a scan that finds a notice under a mail's message number after a
// kill knows the mail was being set aside, not imported.
constexpr std::string_view kNoticeKludge =
    "\x01"
    "POSTRIX: set aside";

constexpr std::uint64_t kDefaultLimitMb = 64;
constexpr std::size_t kLineWidth = 79;

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The folder part of a DOS path ending in "\" ("nmail\in\" gives "nmail\"), empty for none.
std::string ParentFolder(std::string folder) {
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::size_t slash = folder.rfind('\\');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Where `listedName` goes in the failed folder: its own name, or the next free number.
std::string FailedPath(Program& p, std::string_view listedName) {
  const std::string folder = FailedMailFolder(p.settings);
  if (!p.fs.IsDir(folder)) p.fs.MakeDir(folder.substr(0, folder.size() - 1));
  std::string path = folder + std::string(listedName);
  if (!p.fs.Exists(path)) return path;
  const NextNumberAfter number(p, folder + "*.txt");
  std::string digits = "0000000" + std::to_string(number(1));
  return folder + digits.substr(digits.size() - 8) + ".txt";
}

void NulPad(std::string& field, std::string text, std::size_t width) {
  if (text.size() > width - 1) text.resize(width - 1);
  field = text;
  field.resize(width, '\0');
}

// A text as lines of at most kLineWidth, broken at blanks where it can be.
void AddWrapped(std::vector<std::string>& lines, std::string text) {
  BlankControlChars(text);
  while (text.size() > kLineWidth) {
    std::size_t cut = text.rfind(' ', kLineWidth);
    if (cut == std::string::npos || cut == 0) cut = kLineWidth;
    lines.push_back(TrimRight(text.substr(0, cut)));
    text = text.substr(text[cut] == ' ' ? cut + 1 : cut);
  }
  lines.push_back(text);
}

// The address without its point: "2:5020/12.7" gives "2:5020/12".
std::string WithoutPoint(const std::string& address) {
  return address.substr(0, address.find('.'));
}

void WriteNotice(Program& p, std::string_view source, std::string_view message,
                 const std::string& target, const std::vector<std::string>& why) {
  const Settings& s = p.settings;
  MsgHeader header;
  NulPad(header.fromUserName, "PosTRIX", 36);
  NulPad(header.toUserName, s.USERNAME, 36);
  NulPad(header.subject, "Mail set aside: " + std::string(source.substr(source.rfind('\\') + 1)),
         72);
  header.dateTime = MailDate(p, "Date: " + MailDate(p, "", 2), 1);
  header.attribute = kImportedAttributes;
  auto netNode = [](const std::string& address, std::int16_t& net, std::int16_t& node) {
    const std::size_t colon = address.find(':');
    const std::size_t slash = address.find('/');
    if (colon == std::string::npos || slash == std::string::npos || slash < colon) return;
    net = static_cast<std::int16_t>(std::atoi(address.c_str() + colon + 1));
    node = static_cast<std::int16_t>(std::atoi(address.c_str() + slash + 1));
  };
  netNode(s.GateAddress, header.origNet, header.origNode);
  netNode(s.ADDRESS, header.destNet, header.destNode);

  std::vector<std::string> lines{
      std::string(kNoticeKludge),
      std::string(1, kSoh) + "INTL " + WithoutPoint(s.ADDRESS) + " " + WithoutPoint(s.GateAddress)};
  if (const std::size_t dot = s.ADDRESS.find('.'); dot != std::string::npos) {
    lines.push_back(std::string(1, kSoh) + "TOPT " + s.ADDRESS.substr(dot + 1));
  }
  lines.push_back(std::string(1, kSoh) + "CHRS: CP866 2");
  AddWrapped(lines, "The received e-mail " + std::string(source) +
                        " could not be imported into netmail. It was set aside as " + target +
                        ", and the mails after it were imported as usual.");
  lines.emplace_back();
  for (const std::string& line : why) AddWrapped(lines, line);
  lines.emplace_back();
  AddWrapped(lines, "To try it again once the cause is mended, move it back into " + s.DOSMAIL +
                        s.MailInbox + ".");
  lines.emplace_back();
  lines.push_back("--- PosTRIX [Velmora] " + p.VersionText);

  std::string bytes = EncodeMsgHeader(header);
  for (const std::string& line : lines) bytes += line + "\r\n";
  p.fs.WriteNew(message, bytes, true);
}

}  // namespace

bool IsDiskFailure(const Failure& f) {
  switch (f.code()) {
    case kErrOutOfMemory:
    case kErrDeviceIo:
    case kErrDiskFull:
    case kErrTooManyFiles:
    case kErrPermissionDenied:
    case kErrRenameAcrossDisks:
      return true;
    default:
      return false;
  }
}

bool ImportSettingsSound(const Settings& s) {
  return s.ADDRESS.find(':') != std::string::npos && s.GateAddress.find(':') != std::string::npos;
}

std::string FailureReason(const Failure& f) {
  const char* text = nullptr;
  switch (f.code()) {
    case kErrIllegalFunctionCall:
      text = "Illegal function call";
      break;
    case kErrOutOfMemory:
      text = "Out of memory";
      break;
    case kErrBadFileName:
      text = "Bad file name or number";
      break;
    case kErrFileNotFound:
      text = "File not found";
      break;
    case kErrBadFileMode:
      text = "Bad file mode";
      break;
    case kErrFileAlreadyOpen:
      text = "File already open";
      break;
    case kErrDeviceIo:
      text = "Device I/O error";
      break;
    case kErrFileExists:
      text = "File already exists";
      break;
    case kErrDiskFull:
      text = "Disk full";
      break;
    case kErrInputPastEnd:
      text = "Input past end of file";
      break;
    case kErrTooManyFiles:
      text = "Too many files";
      break;
    case kErrPermissionDenied:
      text = "Permission denied";
      break;
    case kErrRenameAcrossDisks:
      text = "Rename across disks";
      break;
    case kErrPathAccess:
      text = "Path/File access error";
      break;
    case kErrPathNotFound:
      text = "Path not found";
      break;
    default:
      text = "Error";
      break;
  }
  return std::string(text) + " (" + std::to_string(f.code()) + ")";
}

std::string FailedMailFolder(const Settings& s) {
  return s.DOSMAIL + ParentFolder(s.MailInbox) + "failed\\";
}

std::uint64_t MailSizeLimit(const Program& p) {
  constexpr std::string_view kName = "POSTRIX_MAIL_LIMIT=";
  for (int n = 1; n <= p.env.Count(); ++n) {
    const std::string entry = p.env.Entry(n);
    if (!entry.starts_with(kName)) continue;
    std::uint64_t mb = 0;
    for (char c : entry.substr(kName.size())) {
      if (c < '0' || c > '9' || mb > (1u << 20)) {
        mb = 0;
        break;
      }
      mb = mb * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (mb > 0) return mb << 20;
  }
  return kDefaultLimitMb << 20;
}

std::string SetAsideMail(Program& p, std::string_view source, std::string_view listedName,
                         std::string_view message, const std::vector<std::string>& why) {
  const std::string target = FailedPath(p, listedName);
  WriteNotice(p, source, message, target, why);
  try {
    p.fs.Rename(source, target);
  } catch (const Failure&) {
    // The mail stays in the inbox for the next scan, which writes its own notice.
    try {
      p.fs.Delete(message);
    } catch (const Failure&) {
    }
    throw;
  }
  return target;
}

std::string MoveToFailedFolder(Program& p, std::string_view source, std::string_view listedName) {
  const std::string target = FailedPath(p, listedName);
  p.fs.Rename(source, target);
  return target;
}

bool IsSetAsideNotice(std::string_view bytes) {
  return bytes.size() > kMsgHeaderSize && bytes.substr(kMsgHeaderSize, kNoticeKludge.size() + 2) ==
                                              std::string(kNoticeKludge) + "\r\n";
}

}  // namespace postrix
