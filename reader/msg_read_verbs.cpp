// postrix-msg list, show, delete and mark.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "netmail/msg_header.h"
#include "reader/message_view.h"
#include "reader/msg_verbs.h"
#include "reader/netmail_area.h"

namespace postrix::msgtool {
namespace {

int TerminalWidth() {
  winsize ws{};
  if (isatty(1) && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n >= 20 && n <= 1000) return n;
  }
  return 80;
}

}  // namespace

int List(Program& p, const VerbArgs& a, TerminalCharset charset) {
  a.NoPositional();
  const std::string folder = AreaFolder(p, a.Flag("--sent"));
  std::vector<DamagedMessage> damaged;
  std::vector<AreaMessage> all = ListArea(p, folder, &damaged);
  const std::string& user = p.settings.USERNAME;
  std::vector<AreaMessage> shown;
  for (AreaMessage& m : all) {
    if (a.Flag("--new") && !IsNew(m.header, user)) continue;
    // The body is read for the CHRS kludge only where a header field needs it.
    try {
      if (FieldsNeedBody(m.header)) m.body = MsgBodyLines(p, m.path);
    } catch (const Failure&) {
    }
    shown.push_back(std::move(m));
  }
  for (const DamagedMessage& d : damaged) Err(d.path + " skipped: " + d.reason);
  if (a.Flag("--json")) {
    Out(ListJson(shown, user));
    return kMsgOk;
  }
  int numberWidth = 1;
  for (const AreaMessage& m : shown) {
    numberWidth = std::max(numberWidth, static_cast<int>(std::to_string(m.number).size()));
  }
  const int width = TerminalWidth();
  std::string out;
  for (const AreaMessage& m : shown) out += ListLine(m, user, numberWidth, width, charset) + "\n";
  Out(out);
  return kMsgOk;
}

int Show(Program& p, const VerbArgs& a, TerminalCharset charset) {
  const long long number = a.Number();
  const std::string folder = AreaFolder(p, a.Flag("--sent"));
  AreaMessage m = ReadNumbered(p, folder, number);
  if (a.Flag("--raw")) {
    Out(p.fs.ReadAll(m.path));
  } else {
    Out(ShowText(m, p.settings.USERNAME, a.Flag("--kludges"), charset));
  }
  std::fflush(stdout);
  if (!a.Flag("--peek") && MarkReadOnShow(m.header, p.settings.USERNAME)) {
    try {
      WriteMsgHeader(p, m.path, m.header);
    } catch (const Failure& f) {
      Err("could not mark " + m.path + " as read: " + FailureText(f));
    }
  }
  return kMsgOk;
}

int Delete(Program& p, const VerbArgs& a) {
  const long long number = a.Number();
  const std::string folder = AreaFolder(p, a.Flag("--sent"));
  const auto path = FindMessage(p, folder, number);
  if (!path) throw Refused{"no message " + std::to_string(number) + " in " + folder};
  try {
    p.fs.Delete(*path);
  } catch (const Failure& f) {
    throw Refused{"cannot delete " + *path + ": " + FailureText(f)};
  }
  return kMsgOk;
}

int Mark(Program& p, const VerbArgs& a) {
  const long long number = a.Number();
  const int chosen = a.Flag("--read") + a.Flag("--unread") + a.Flag("--send");
  if (chosen != 1) throw UsageError{"give one of --read, --unread, --send", "mark"};
  const std::string folder = AreaFolder(p, false);
  AreaMessage m = ReadNumbered(p, folder, number);
  MsgHeader& h = m.header;
  const std::string& user = p.settings.USERNAME;
  if (a.Flag("--send")) {
    h.attribute = static_cast<std::uint16_t>((h.attribute | kAttrLocal) & ~kAttrSent);
  } else if (!IsReceived(h, user)) {
    throw Refused{"message " + std::to_string(number) + " is no received message"};
  } else if (a.Flag("--read")) {
    if (h.timesRead == 0) MarkReadOnShow(h, user);
  } else {
    h.timesRead = 0;
  }
  try {
    WriteMsgHeader(p, m.path, h);
  } catch (const Failure& f) {
    throw Refused{"cannot mark " + m.path + ": " + FailureText(f)};
  }
  return kMsgOk;
}

}  // namespace postrix::msgtool
