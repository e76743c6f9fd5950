// postrix-msg write and reply: the text from standard input or the user's editor, the
// recipient checked, the files placed, the message added under the next free number.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "reader/message_text.h"
#include "reader/msg_verbs.h"
#include "reader/netmail_area.h"
#include "reader/new_message.h"
#include "tools/tools.h"

extern char** environ;

namespace postrix::msgtool {
namespace {

// Lines of a text (LF or CR LF ends), trailing empty lines dropped.
std::vector<std::string> SplitText(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) {
    lines.pop_back();
  }
  return lines;
}

std::string ReadAllInput() {
  std::string text;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  return text;
}

// The user's editor on a temporary file holding `start`; answers the text it leaves, or
// nothing when the editor failed.
std::optional<std::string> EditText(const std::string& start) {
  const char* visual = std::getenv("VISUAL");
  const char* editor = std::getenv("EDITOR");
  std::string command = visual && *visual ? visual : editor && *editor ? editor : "vi";
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/postrix-msg-XXXXXX.txt";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) throw Refused{"cannot make a temporary file for the editor"};
  const bool written =
      ::write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size());
  ::close(fd);
  std::optional<std::string> result;
  if (written) {
    // The command is the user's own setting, run as git runs it; the file goes as "$1".
    std::vector<std::string> argv = {"/bin/sh", "-c", command + " \"$1\"", "sh", path};
    std::vector<char*> args;
    for (std::string& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, args.data(), environ) == 0) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::string text;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && tools::ReadFileBytes(path, text)) {
        result = text;
      }
    }
  }
  ::unlink(path.c_str());
  return result;
}

// The text of a new message, from standard input or the editor, in code page 866; the
// replaced characters are listed on standard error.
std::vector<std::string> MessageText(const std::vector<std::string>& start,
                                     TerminalCharset charset) {
  std::string text;
  if (isatty(0)) {
    std::string template_text;
    for (const std::string& line : start) template_text += Cp866ToTerminal(line, charset) + "\n";
    const auto edited = EditText(template_text);
    if (!edited) throw Refused{"the editor failed: nothing written"};
    if (*edited == template_text && !start.empty()) {
      throw Refused{"the text was not changed: nothing written"};
    }
    text = *edited;
  } else {
    for (const std::string& line : start) text += Cp866ToTerminal(line, charset) + "\n";
    text += ReadAllInput();
  }
  const Cp866Text cp866 = Utf8ToCp866Listing(TerminalToUtf8(text, charset));
  std::vector<std::string> lines = SplitText(cp866.text);
  bool any = false;
  for (std::size_t i = 0; i < lines.size() && !any; ++i) {
    any = lines[i].find_first_not_of(" \t") != std::string::npos && i >= start.size();
  }
  if (!any) throw Refused{"the text is empty: nothing written"};
  if (!cp866.replaced.empty()) {
    std::string list;
    for (const std::string& c : cp866.replaced) list += " " + c;
    Err("not in code page 866, replaced:" + Utf8ToTerminal(list, charset));
  }
  return lines;
}

std::string InCp866(const std::string& text, TerminalCharset charset) {
  return Utf8ToCp866Listing(TerminalToUtf8(text, charset)).text;
}

void CheckUser(Program& p) {
  const Settings& s = p.settings;
  const std::string config = s.GEDPATH + s.GEDCONFIG;
  if (s.USERNAME.empty()) throw Refused{"the GoldED configuration " + config + " has no USERNAME"};
  if (!ParseFidoAddress(s.ADDRESS)) {
    throw Refused{"the GoldED configuration " + config + " has no FidoNet ADDRESS"};
  }
}

// A recipient at a FidoNet address: any name that fits, at an address netmail can go to.
void CheckFidoRecipientOrRefuse(Program& p, const std::string& to, const std::string& address,
                                bool force, TerminalCharset charset) {
  if (to.find_first_not_of(' ') == std::string::npos) throw Refused{"no recipient"};
  if (to.size() > kMsgNameMax) {
    throw Refused{"the recipient \"" + Cp866ToTerminal(to, charset) + "\" is longer than " +
                  std::to_string(kMsgNameMax) + " characters"};
  }
  const std::string problem = FidoRecipientProblem(p, to, address);
  const bool bookName = !BookAddressOf(p, to).empty();
  if (problem.empty() || (force && bookName)) return;
  throw Refused{Cp866ToTerminal(problem, charset) +
                (bookName ? "; write without --address, or give --force to write it anyway" : "")};
}

void CheckRecipientOrRefuse(Program& p, const std::string& to, bool force,
                            TerminalCharset charset) {
  if (to.empty()) throw Refused{"no recipient"};
  if (to.size() > kMsgNameMax) {
    throw Refused{"the recipient \"" + Cp866ToTerminal(to, charset) + "\" is longer than " +
                  std::to_string(kMsgNameMax) +
                  " characters: give it a short name in work\\ADDRESS.LST and write to that"};
  }
  if (force || CheckRecipient(p, to) != RecipientKind::kUnknown) return;
  const std::string shown = Cp866ToTerminal(to, charset);
  throw Refused{"\"" + shown +
                "\" is neither a name of the address book nor an e-mail address: add a line \"" +
                shown +
                " <name@example.org>\" to work\\ADDRESS.LST (main menu item 6), or give --force"};
}

// The subject paths of the files to attach: where they are when that fits the subject,
// otherwise copies in the FILES folder (made by `Place`).
struct Attachments {
  std::vector<std::string> hostPaths;
  std::vector<std::string> placed;  // DOS paths for the subject
  std::vector<std::string> copies;  // copies made, removed when the message is not written
};

Attachments CheckAttachments(const std::vector<std::string>& files) {
  Attachments a;
  for (const std::string& f : files) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(f, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec) || access(path.c_str(), R_OK) != 0) {
      throw Refused{"cannot attach " + f + ": no such readable file"};
    }
    a.hostPaths.push_back(std::filesystem::weakly_canonical(path, ec).string());
  }
  return a;
}

void PlaceAttachments(Program& p, Attachments& a) {
  std::size_t length = 0;
  bool inPlace = true;
  for (const std::string& host : a.hostPaths) {
    const std::string path = AttachmentPath(p, host);
    inPlace = inPlace && !path.empty();
    length += path.size() + 1;
  }
  inPlace = inPlace && length - 1 <= kMsgSubjectMax;
  for (const std::string& host : a.hostPaths) {
    if (inPlace) {
      a.placed.push_back(AttachmentPath(p, host));
      continue;
    }
    if (p.settings.FILES.empty() ||
        !p.fs.IsDir(p.settings.FILES.substr(0, p.settings.FILES.size() - 1))) {
      throw Refused{
          "the file paths do not fit the subject and postrix.cfg names no FILES folder "
          "to copy them into"};
    }
    try {
      a.placed.push_back(CopyIntoFiles(p, host));
    } catch (const Failure& f) {
      throw Refused{"cannot copy " + host + " into " + p.settings.FILES + ": " + FailureText(f)};
    }
    a.copies.push_back(a.placed.back());
  }
  std::size_t total = 0;
  for (const std::string& path : a.placed) total += path.size() + 1;
  if (total > kMsgSubjectMax + 1) throw Refused{"too many files for one message"};
}

int WriteDraft(Program& p, Draft& draft, Attachments& attachments) {
  const std::string folder = AreaFolder(p, false);
  try {
    PlaceAttachments(p, attachments);
    draft.attachments = attachments.placed;
    const NewMessage m = BuildMessage(p, draft);
    const long long number = AddMessage(p, folder, m.header, m.body);
    Out("Message " + std::to_string(number) + " written to " + folder + std::to_string(number) +
        (draft.toAddress.empty()
             ? ".msg; it goes out with the next mail exchange.\n"
             : ".msg for " + draft.toAddress + "; your FidoNet mailer sends it.\n"));
  } catch (...) {
    for (const std::string& copy : attachments.copies) {
      try {
        p.fs.Delete(copy);
      } catch (const Failure&) {
      }
    }
    try {
      throw;
    } catch (const Failure& f) {
      throw Refused{"cannot write into " + folder + ": " + FailureText(f) + "; nothing written"};
    }
  }
  return kMsgOk;
}

}  // namespace

int Write(Program& p, const VerbArgs& a, TerminalCharset charset) {
  a.NoPositional();
  const auto to = a.Value("--to");
  const auto subject = a.Value("--subject");
  const auto address = a.Value("--address");
  const std::vector<std::string> files = a.Values("--attach");
  if (!to) throw UsageError{"--to is needed", "write"};
  if (!subject && files.empty()) throw UsageError{"--subject is needed", "write"};
  // The FidoNet mailer sends netmail to a node, and the files it attaches by its own paths.
  if (address && !files.empty()) {
    throw UsageError{"--attach is for netmail through the gateway, not with --address", "write"};
  }
  CheckUser(p);
  AreaFolder(p, false);
  Draft draft;
  draft.to = InCp866(*to, charset);
  if (address) draft.toAddress = *address;
  draft.subject = subject ? InCp866(*subject, charset) : "";
  if (subject) {
    const Cp866Text listed = Utf8ToCp866Listing(TerminalToUtf8(*subject, charset));
    std::string list;
    for (const std::string& c : listed.replaced) list += " " + c;
    if (!list.empty())
      Err("not in code page 866, replaced in the subject:" + Utf8ToTerminal(list, charset));
  }
  if (address) {
    CheckFidoRecipientOrRefuse(p, draft.to, draft.toAddress, a.Flag("--force"), charset);
  } else {
    CheckRecipientOrRefuse(p, draft.to, a.Flag("--force"), charset);
  }
  if (draft.subject.size() > kMsgSubjectMax) {
    Err("the subject is cut to " + std::to_string(kMsgSubjectMax) + " characters");
  }
  if (subject && !files.empty()) {
    Err("a message with files has their paths as its subject (as in GoldED): --subject not used");
  }
  Attachments attachments = CheckAttachments(files);
  draft.text = MessageText({}, charset);
  return WriteDraft(p, draft, attachments);
}

int Reply(Program& p, const VerbArgs& a, TerminalCharset charset) {
  const long long number = a.Number();
  CheckUser(p);
  const std::string folder = AreaFolder(p, false);
  const AreaMessage original = ReadNumbered(p, folder, number);
  const ReplyStart start = StartReply(p, original);
  if (!start.toAddress.empty()) {
    if (!a.Values("--attach").empty()) {
      throw UsageError{
          "--attach is for netmail through the gateway, not for an answer to " + start.toAddress,
          "reply"};
    }
    CheckFidoRecipientOrRefuse(p, start.to, start.toAddress, a.Flag("--force"), charset);
  } else {
    CheckRecipientOrRefuse(p, start.to, a.Flag("--force"), charset);
  }
  Attachments attachments = CheckAttachments(a.Values("--attach"));
  Draft draft;
  draft.to = start.to;
  draft.toAddress = start.toAddress;
  draft.subject = start.subject;
  draft.replyId = start.replyId;
  draft.replyTo = number;
  draft.text = MessageText(start.quote, charset);
  return WriteDraft(p, draft, attachments);
}

}  // namespace postrix::msgtool
