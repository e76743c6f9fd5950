#include "reader/msg_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "netmail/msg_header.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/environment.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/terminal_console.h"
#include "platform/virtual_console.h"
#include "reader/browser.h"
#include "reader/message_text.h"
#include "reader/message_view.h"
#include "reader/netmail_area.h"
#include "reader/new_message.h"
#include "reader/terminal_charset.h"
#include "shell/configuration.h"
#include "tools/tools.h"

extern char** environ;

namespace postrix {
namespace {

constexpr const char* kTool = "postrix-msg";

// A refused request: one line on standard error, exit status 1.
struct Refused {
  std::string why;
};
// A wrong command line: the reason and the verb whose usage to point at, exit status 2.
struct UsageError {
  std::string why;
  std::string verb;
};

void Out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void Err(std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", kTool, static_cast<int>(line.size()), line.data());
}

const std::map<std::string, std::string>& HelpTexts() {
  static const std::map<std::string, std::string> texts = {
      {"",
       "usage: postrix-msg [-C DIR] [--charset SET] VERB [OPTIONS]\n"
       "The netmail of a POSTRIX program folder (the current folder, or DIR): list, read,\n"
       "write and answer the messages of the NETMAIL folder that postrix.cfg names.\n"
       "\n"
       "  list [--new] [--json] [--sent]   one line per message\n"
       "  show N [--peek] [--kludges] [--raw] [--sent]\n"
       "                                   a message; a received one counts as read\n"
       "  write --to NAME|ADDRESS --subject TEXT [--attach FILE]... [--force]\n"
       "                                   a new netmail for the gateway\n"
       "  reply N [--attach FILE]... [--force]\n"
       "                                   an answer to message N\n"
       "  delete N [--sent]                removes message N\n"
       "  mark N --read|--unread|--send    marks message N\n"
       "  browse                           the full-screen netmail reader\n"
       "\n"
       "Texts are shown and read in the terminal's character set (from the locale: UTF-8,\n"
       "KOI8-R, CP1251 or CP866; --charset names another). postrix-msg VERB --help tells more.\n"
       "Exit status: 0 done, 1 refused (the reason on standard error), 2 wrong usage.\n"},
      {"list",
       "usage: postrix-msg list [--new] [--json] [--sent]\n"
       "One line per message in number order: number, marks, date, from, to, subject.\n"
       "Marks: * new (received, not read yet), R received, > to send, S sent; A file\n"
       "attached; P private.\n"
       "  --new    only the new messages\n"
       "  --json   a JSON array (UTF-8) for scripts\n"
       "  --sent   the SENT folder instead of NETMAIL\n"},
      {"show",
       "usage: postrix-msg show N [--peek] [--kludges] [--raw] [--sent]\n"
       "Message N: its header fields and its text, in the terminal's character set (the text\n"
       "is code page 866 unless a CHRS kludge names another set). A received message counts\n"
       "as read afterwards (it leaves the list of new ones).\n"
       "  --peek     leaves it unread\n"
       "  --kludges  shows the control lines too, each beginning with \"@\"\n"
       "  --raw      writes the stored bytes of the file as they are\n"
       "  --sent     a message of the SENT folder\n"},
      {"write",
       "usage: postrix-msg write --to NAME|ADDRESS --subject TEXT [--attach FILE]... [--force]\n"
       "A new netmail from you (USERNAME and ADDRESS of the GoldED configuration) for the\n"
       "e-mail gateway; it goes out with the next mail exchange (postrix AUTO). The text\n"
       "comes from standard input, or from $VISUAL or $EDITOR when standard input is a\n"
       "terminal; an empty text or a failed editor writes nothing.\n"
       "  --to NAME|ADDRESS  a name of the address book (work\\ADDRESS.LST) or an e-mail\n"
       "                     address; another name is refused unless --force\n"
       "  --subject TEXT     the subject (not needed with --attach: the subject of a\n"
       "                     message with files holds their paths, as in GoldED)\n"
       "  --attach FILE      sends the file with it (again for more files)\n"
       "  --force            writes to a name the address book does not know\n"
       "Characters that code page 866 lacks are replaced (\" for typographic quotes, - for\n"
       "dashes, e for e with an accent, ...) and listed on standard error.\n"},
      {"reply",
       "usage: postrix-msg reply N [--attach FILE]... [--force]\n"
       "An answer to message N, written as with write: to its sender (the e-mail address\n"
       "when it came through the gateway), the subject with \"Re: \", the text opened with\n"
       "the original quoted the FidoNet way (\" SI> \"), threaded by a REPLY kludge.\n"},
      {"delete",
       "usage: postrix-msg delete N [--sent]\n"
       "Removes message N (of the SENT folder with --sent).\n"},
      {"mark",
       "usage: postrix-msg mark N --read|--unread|--send\n"
       "  --read    counts it as read\n"
       "  --unread  makes a received message new again\n"
       "  --send    marks it to be sent with the next mail exchange\n"},
      {"browse",
       "usage: postrix-msg browse\n"
       "The full-screen netmail reader (an 80 x 25 terminal): the message list with the new\n"
       "ones marked; Enter reads, R replies, N writes a new one, Del deletes, F1 help, F10\n"
       "or Esc leaves.\n"},
  };
  return texts;
}

// The words after the verb: options and their values, and the other words in order.
class VerbArgs {
 public:
  VerbArgs(std::string verb, const std::vector<std::string>& words, std::size_t from,
           const std::set<std::string>& flags, const std::set<std::string>& valued)
      : verb_(std::move(verb)) {
    for (std::size_t i = from; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w == "--") {
        positional_.insert(positional_.end(), words.begin() + static_cast<long>(i) + 1,
                           words.end());
        break;
      }
      if (!w.starts_with("--") || w == "-") {
        if (w.starts_with("-") && w.size() > 1 && (w[1] < '0' || w[1] > '9')) {
          throw UsageError{"unknown option " + w, verb_};
        }
        positional_.push_back(w);
        continue;
      }
      const std::size_t eq = w.find('=');
      const std::string name = w.substr(0, eq);
      if (flags.count(name)) {
        if (eq != std::string::npos) throw UsageError{name + " takes no value", verb_};
        flags_.insert(name);
      } else if (valued.count(name)) {
        if (eq != std::string::npos) {
          values_[name].push_back(w.substr(eq + 1));
        } else if (i + 1 < words.size()) {
          values_[name].push_back(words[++i]);
        } else {
          throw UsageError{name + " needs a value", verb_};
        }
      } else {
        throw UsageError{"unknown option " + name, verb_};
      }
    }
  }

  bool Flag(const std::string& name) const { return flags_.count(name) > 0; }
  std::vector<std::string> Values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> Value(const std::string& name) const {
    auto v = Values(name);
    if (v.size() > 1) throw UsageError{name + " given twice", verb_};
    if (v.empty()) return std::nullopt;
    return v[0];
  }
  // The message number: the one positional word.
  long long Number() const {
    if (positional_.size() != 1) throw UsageError{"give one message number", verb_};
    const std::string& w = positional_[0];
    if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(w) == 0) {
      throw UsageError{"not a message number: " + w, verb_};
    }
    return std::stoll(w);
  }
  void NoPositional() const {
    if (!positional_.empty()) throw UsageError{"unexpected word " + positional_[0], verb_};
  }

 private:
  std::string verb_;
  std::vector<std::string> positional_;
  std::set<std::string> flags_;
  std::map<std::string, std::vector<std::string>> values_;
};

std::string FailureText(const Failure& f) {
  switch (f.code()) {
    case kErrFileNotFound:
      return "not found";
    case kErrPathNotFound:
      return "no such folder";
    case kErrPermissionDenied:
    case kErrPathAccess:
      return "permission denied";
    case kErrDiskFull:
      return "the disk is full";
    case kErrFileExists:
      return "already exists";
    default:
      return f.what();
  }
}

// The program folder's context, its settings loaded.
struct Folder {
  Folder(const std::string& hostDir, std::unique_ptr<Console> c)
      : console(std::move(c)),
        fs(hostDir),
        runner(fs, *console),
        env(Environment::FromProcess()),
        p(*console, fs, runner, clock, env) {}
  std::unique_ptr<Console> console;
  FileSystem fs;
  HostCommandRunner runner;
  SystemClock clock;
  Environment env;
  Program p;
};

std::unique_ptr<Folder> OpenFolder(const std::string& dir, std::unique_ptr<Console> console) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(dir, ec);
  if (ec || !std::filesystem::is_directory(path, ec)) throw Refused{dir + ": no such folder"};
  const std::string host = std::filesystem::canonical(path, ec).string();
  auto folder = std::make_unique<Folder>(host, std::move(console));
  Program& p = folder->p;
  if (!p.fs.IsFile("postrix.cfg")) {
    throw Refused{dir + " is no POSTRIX program folder: it has no postrix.cfg (give -C DIR)"};
  }
  try {
    ReadConfiguration(p);
  } catch (const Failure& f) {
    throw Refused{"cannot read the configuration in " + dir + ": " + FailureText(f)};
  }
  return folder;
}

// The area folder of a verb: NETMAIL, or SENT.
std::string AreaFolder(Program& p, bool sent) {
  const std::string key = sent ? "SENT" : "NETMAIL";
  const std::string folder = sent ? p.settings.SENT : p.settings.NETMAIL;
  if (folder.empty() || folder == "\\") throw Refused{"postrix.cfg names no " + key + " folder"};
  if (!p.fs.IsDir(folder.substr(0, folder.size() - 1))) {
    throw Refused{"the " + key + " folder " + folder + " does not exist"};
  }
  return folder;
}

int TerminalWidth() {
  winsize ws{};
  if (isatty(1) && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n >= 20 && n <= 1000) return n;
  }
  return 80;
}

AreaMessage ReadNumbered(Program& p, const std::string& folder, long long number) {
  const auto path = FindMessage(p, folder, number);
  if (!path) throw Refused{"no message " + std::to_string(number) + " in " + folder};
  try {
    return ReadAreaMessage(p, *path);
  } catch (const Failure& f) {
    throw Refused{*path +
                  " cannot be read: " + (f.code() == kErrInputPastEnd ? f.what() : FailureText(f))};
  }
}

// ---- list, show, delete, mark ----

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

// ---- write and reply ----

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

int WriteDraft(Program& p, Draft& draft, Attachments& attachments, TerminalCharset charset) {
  const std::string folder = AreaFolder(p, false);
  try {
    PlaceAttachments(p, attachments);
    draft.attachments = attachments.placed;
    const NewMessage m = BuildMessage(p, draft);
    const long long number = AddMessage(p, folder, m.header, m.body);
    Out("Message " + std::to_string(number) + " written to " + folder + std::to_string(number) +
        ".msg; it goes out with the next mail exchange.\n");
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
  (void)charset;
  return kMsgOk;
}

int Write(Program& p, const VerbArgs& a, TerminalCharset charset) {
  a.NoPositional();
  const auto to = a.Value("--to");
  const auto subject = a.Value("--subject");
  const std::vector<std::string> files = a.Values("--attach");
  if (!to) throw UsageError{"--to is needed", "write"};
  if (!subject && files.empty()) throw UsageError{"--subject is needed", "write"};
  CheckUser(p);
  AreaFolder(p, false);
  Draft draft;
  draft.to = InCp866(*to, charset);
  draft.subject = subject ? InCp866(*subject, charset) : "";
  if (subject) {
    const Cp866Text listed = Utf8ToCp866Listing(TerminalToUtf8(*subject, charset));
    std::string list;
    for (const std::string& c : listed.replaced) list += " " + c;
    if (!list.empty())
      Err("not in code page 866, replaced in the subject:" + Utf8ToTerminal(list, charset));
  }
  CheckRecipientOrRefuse(p, draft.to, a.Flag("--force"), charset);
  if (draft.subject.size() > kMsgSubjectMax) {
    Err("the subject is cut to " + std::to_string(kMsgSubjectMax) + " characters");
  }
  if (subject && !files.empty()) {
    Err("a message with files has their paths as its subject (as in GoldED): --subject not used");
  }
  Attachments attachments = CheckAttachments(files);
  draft.text = MessageText({}, charset);
  return WriteDraft(p, draft, attachments, charset);
}

int Reply(Program& p, const VerbArgs& a, TerminalCharset charset) {
  const long long number = a.Number();
  CheckUser(p);
  const std::string folder = AreaFolder(p, false);
  const AreaMessage original = ReadNumbered(p, folder, number);
  const ReplyStart start = StartReply(p, original);
  CheckRecipientOrRefuse(p, start.to, a.Flag("--force"), charset);
  Attachments attachments = CheckAttachments(a.Values("--attach"));
  Draft draft;
  draft.to = start.to;
  draft.subject = start.subject;
  draft.replyId = start.replyId;
  draft.replyTo = number;
  draft.text = MessageText(start.quote, charset);
  return WriteDraft(p, draft, attachments, charset);
}

int Browse(const std::string& dir) {
  TerminalOptions options = TerminalOptions::FromEnvironment();
  if (!isatty(options.input_fd) || !isatty(options.output_fd) || options.term.empty() ||
      options.term == "dumb") {
    throw Refused{"browse needs a terminal"};
  }
  auto console = std::make_unique<TerminalConsole>(options);
  TerminalConsole& terminal = *console;
  std::unique_ptr<Folder> folder = OpenFolder(dir, std::move(console));
  AreaFolder(folder->p, false);
  try {
    BrowseNetmail(folder->p);
  } catch (const ProcessExit&) {
  } catch (...) {
    terminal.Restore(false);
    throw;
  }
  terminal.Restore(false);
  return kMsgOk;
}

int Run(const std::vector<std::string>& args) {
  std::string dir = ".";
  std::optional<TerminalCharset> charset;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "-C" || w == "--charset") {
      if (i + 1 >= args.size()) throw UsageError{w + " needs a value", ""};
      if (w == "-C") {
        dir = args[++i];
      } else if (!(charset = CharsetByName(args[++i]))) {
        throw UsageError{"unknown character set " + args[i] + " (UTF-8, KOI8-R, CP1251, CP866)",
                         ""};
      }
    } else if (w.starts_with("-C") && w.size() > 2) {
      dir = w.substr(2);
    } else if (w == "--help" || w == "-h") {
      Out(HelpTexts().at(""));
      return kMsgOk;
    } else if (w == "--version") {
      Out("postrix-msg 2.72\n");
      return kMsgOk;
    } else if (w.starts_with("-")) {
      throw UsageError{"unknown option " + w, ""};
    } else {
      break;
    }
  }
  if (i >= args.size()) throw UsageError{"no verb given", ""};
  const std::string verb = args[i];
  if (!HelpTexts().count(verb) || verb.empty()) throw UsageError{"unknown verb " + verb, ""};
  for (std::size_t k = i + 1; k < args.size() && args[k] != "--"; ++k) {
    if (args[k] == "--help" || args[k] == "-h") {
      Out(HelpTexts().at(verb));
      return kMsgOk;
    }
  }
  const TerminalCharset set = charset.value_or(CharsetFromLocale());
  if (verb == "browse") {
    VerbArgs(verb, args, i + 1, {}, {}).NoPositional();
    return Browse(dir);
  }
  static const std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>>
      kOptions = {
          {"list", {{"--new", "--json", "--sent"}, {}}},
          {"show", {{"--peek", "--kludges", "--raw", "--sent"}, {}}},
          {"write", {{"--force"}, {"--to", "--subject", "--attach"}}},
          {"reply", {{"--force"}, {"--attach"}}},
          {"delete", {{"--sent"}, {}}},
          {"mark", {{"--read", "--unread", "--send"}, {}}},
      };
  const auto& [flags, valued] = kOptions.at(verb);
  const VerbArgs a(verb, args, i + 1, flags, valued);
  auto console = std::make_unique<VirtualConsole>();
  console->SetInteractive(false);
  std::unique_ptr<Folder> folder = OpenFolder(dir, std::move(console));
  Program& p = folder->p;
  if (verb == "list") return List(p, a, set);
  if (verb == "show") return Show(p, a, set);
  if (verb == "delete") return Delete(p, a);
  if (verb == "mark") return Mark(p, a);
  if (verb == "write") return Write(p, a, set);
  return Reply(p, a, set);
}

}  // namespace

int RunMsgTool(const std::vector<std::string>& args) {
  try {
    return Run(args);
  } catch (const Refused& r) {
    Err(r.why);
    return kMsgRefused;
  } catch (const UsageError& u) {
    Err(u.why);
    std::fprintf(stderr, "Try 'postrix-msg %s%s--help'.\n", u.verb.c_str(),
                 u.verb.empty() ? "" : " ");
    return kMsgUsage;
  } catch (const Failure& f) {
    Err(FailureText(f));
    return kMsgRefused;
  }
}

}  // namespace postrix
