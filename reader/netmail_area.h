// The netmail folder as the user's mailbox: its messages by number, what they are (to send,
// received, new), reading them, marking them and adding new ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/msg_header.h"
#include "textui/program.h"

namespace postrix {

// Attribute bits beyond the ones the gateway itself uses.
inline constexpr std::uint16_t kAttrSent = 0x0008;

// One stored message.
struct AreaMessage {
  long long number = 0;
  std::string path;  // DOS path: folder + name
  MsgHeader header;
  std::vector<std::string> body;  // body lines (MsgBodyLines), empty unless read
  std::uint64_t size = 0;
};

// A message that cannot be used: its file is shorter than a header, or unreadable.
struct DamagedMessage {
  std::string path;
  std::string reason;
};

// The messages of an area folder (a folder setting, ending with "\"), headers only, in number
// order; the damaged ones are reported in `damaged` instead.
std::vector<AreaMessage> ListArea(Program& p, std::string_view folder,
                                  std::vector<DamagedMessage>* damaged = nullptr);

// The path of message `number` in `folder`, when its file exists.
std::optional<std::string> FindMessage(Program& p, std::string_view folder, long long number);

// Reads a whole message (header and body). Fails (Failure) with 53 when it is missing and with
// 62 when the file is shorter than a header.
AreaMessage ReadAreaMessage(Program& p, std::string_view path);

// Outgoing mail: marked Local.
bool IsToSend(const MsgHeader& h);
// Received mail: not Local, and addressed to the user (`userName`, Latin letters without
// regard to case) or marked Recd.
bool IsReceived(const MsgHeader& h, std::string_view userName);
// A received message nobody has read yet: its timesRead count is 0.
bool IsNew(const MsgHeader& h, std::string_view userName);

// Reading a received message, the way a netmail editor does it: timesRead counts one more
// (up to 32767) and a message to the user gets Recd. Other messages are left as they are.
// Answers whether the header changed.
bool MarkReadOnShow(MsgHeader& h, std::string_view userName);

// Writes a new message (the 190 header bytes, then the body lines with CR LF) into `folder`
// under the next free number: the file appears whole under its name or not at all, and an
// existing message is never replaced (a number taken meanwhile makes the next one be tried).
// Answers the number. Fails (Failure) when the folder cannot be written.
long long AddMessage(Program& p, std::string_view folder, const MsgHeader& header,
                     const std::vector<std::string>& body);

// A FidoNet address zone:net/node.point.
struct FidoAddress {
  int zone = 0, net = 0, node = 0, point = 0;
};
// "2:5020/4441.12", "5020/4441" (zone 0), "2:5020/4441" (point 0); nothing for another text.
std::optional<FidoAddress> ParseFidoAddress(std::string_view text);
// "2:5020/4441.12"; the zone only when not 0, the point only when not 0.
std::string FormatFidoAddress(const FidoAddress& a);

// The sender's and the recipient's FidoNet address as the kludges (INTL, FMPT, TOPT) and the
// header give them ("2:5020/4441.12"); the zone is left out when neither gives it.
std::string OriginAddress(const AreaMessage& m);
std::string DestinationAddress(const AreaMessage& m);

// The value of the first kludge `keyword` (with or without its colon) before the tearline,
// without leading blanks; nothing when there is none.
std::optional<std::string> KludgeText(const std::vector<std::string>& body,
                                      std::string_view keyword);

}  // namespace postrix
