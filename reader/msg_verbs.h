// The verbs of postrix-msg and what they share: the two ways a request fails, the words after
// a verb, the area folders and the output. Private to the folder.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "reader/msg_command.h"
#include "reader/netmail_area.h"
#include "reader/terminal_charset.h"
#include "textui/program.h"

namespace postrix::msgtool {

// A refused request: one line on standard error, exit status 1.
struct Refused {
  std::string why;
};
// A wrong command line: the reason and the verb whose usage to point at, exit status 2.
struct UsageError {
  std::string why;
  std::string verb;
};

// Standard output as it is; a line "postrix-msg: ..." on standard error.
void Out(std::string_view text);
void Err(std::string_view line);

// The --help text of a verb ("" for the tool's own); whether a verb is one.
const std::string& HelpText(const std::string& verb);
bool IsVerb(const std::string& verb);

// The words after the verb: options and their values, and the other words in order.
class VerbArgs {
 public:
  VerbArgs(std::string verb, const std::vector<std::string>& words, std::size_t from,
           const std::set<std::string>& flags, const std::set<std::string>& valued);
  bool Flag(const std::string& name) const { return flags_.count(name) > 0; }
  std::vector<std::string> Values(const std::string& name) const;
  // The one value of an option; UsageError when given twice.
  std::optional<std::string> Value(const std::string& name) const;
  // The message number: the one other word.
  long long Number() const;
  // UsageError when there is any other word.
  void NoPositional() const;

 private:
  std::string verb_;
  std::vector<std::string> positional_;
  std::set<std::string> flags_;
  std::map<std::string, std::vector<std::string>> values_;
};

// A failure's reason in a few words ("permission denied", "not found" ...).
std::string FailureText(const Failure& f);
// The area folder of a verb, NETMAIL or SENT; Refused when it is not set or not there.
std::string AreaFolder(Program& p, bool sent);
// Message `number` of `folder`, read whole; Refused when it is missing or damaged.
AreaMessage ReadNumbered(Program& p, const std::string& folder, long long number);

// The verbs (msg_read_verbs.cpp, msg_write_verbs.cpp); each answers the exit status.
int List(Program& p, const VerbArgs& a, TerminalCharset charset);
int Show(Program& p, const VerbArgs& a, TerminalCharset charset);
int Delete(Program& p, const VerbArgs& a);
int Mark(Program& p, const VerbArgs& a);
int Write(Program& p, const VerbArgs& a, TerminalCharset charset);
int Reply(Program& p, const VerbArgs& a, TerminalCharset charset);

}  // namespace postrix::msgtool
