// The delivery check of a mail exchange: which exported messages the e-mail client has sent.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "netmail/outgoing_scan.h"
#include "shell/exchange_log.h"
#include "textui/program.h"

namespace postrix {

// The outbox folders of one delivery check, each listed once and looked at by name from then
// on: with a backlog of a thousand messages a listing per row would read a folder of two
// thousand names a thousand times. Names deleted by the check are forgotten here.
class OutboxListing {
 public:
  explicit OutboxListing(Program& p) : p_(p) {}
  // False when the folder of `pattern` cannot be read (gone, no permission): its listing would
  // be empty, which would read as "every mail sent".
  bool Readable(const std::string& pattern);
  // The names (upper case) in the pattern's folder that match its name part.
  std::vector<std::string> Matching(const std::string& pattern);
  // `name` in the pattern's folder is gone.
  void Forget(const std::string& pattern, const std::string& name);

 private:
  struct Folder {
    bool readable = false;
    // By the part of the name before its first dot: a row's pattern "NNNNNNNN.*" is one look.
    std::unordered_map<std::string, std::vector<std::string>> by_stem;
  };
  Folder& Get(const std::string& folder);

  Program& p_;
  std::map<std::string, Folder> folders_;
};

// The extension of the client's delivery-failure notice that takes the place of a mail the
// server refused for good ("NNNNNNNN.REF" beside where the mail was).
inline constexpr const char* kRefusedExtension = ".REF";

// For each row in order: mail files still matching its pattern mean "not sent" (reported with
// "Delivery warning: ", deleted unless the command line holds DEBUG, the message left as it
// is); none left means sent: the message is moved to its sent path and loses its Local bit,
// every other byte kept. Answers where each message filed as sent lies now.
//
// A mail the server refused for good has left a delivery-failure notice in its place (the
// pattern matches NNNNNNNN.REF and no mail file): its message was not delivered, so it is not
// filed as sent; it stays in NETMAIL with its Local mark cleared (it would be refused again),
// and the notice goes into the inbox with a paragraph naming that message, to be imported as
// a netmail to the user.
//
// A sent message is never dropped and never left to go out again unreported:
// - its sent path already taken: it is filed under the next free number of SENT instead;
// - it cannot be moved into SENT at all: it stays in NETMAIL with Local cleared there;
// - its Local bit cannot be cleared: a line on the screen and in the log says so (and, when it
//   is still in NETMAIL, that it will be sent again).
// A row whose outbox folder cannot be listed (gone, unreadable) is not judged: its message
// stays in NETMAIL as it is, to be sent again, and a line says so.
// A row whose message is no longer in NETMAIL but whose sent path exists was filed by an
// exchange that was interrupted: only the Local bit is cleared, so the check can be run again
// on the same rows. A row without a sent path was judged not sent (JudgeDelivery): it is never
// filed, also when its mail files are gone since.
std::vector<std::string> CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log,
                                       OutboxListing& outbox);
std::vector<std::string> CheckDelivery(Program& p, const ExportList& list, ExchangeLog& log);

// The rows with the sent path emptied where the message was not sent (mail files or a notice
// left) or cannot be told to be (outbox not readable). Saved before CheckDelivery deletes any
// mail file, the judged list keeps a check run again after an interruption from taking a
// message whose files it had deleted for sent.
ExportList JudgeDelivery(ExportList list, OutboxListing& outbox);
ExportList JudgeDelivery(Program& p, ExportList list);

// Every delivery-failure notice left in the outbox that no row of a check took (the client
// run by hand, an exchange killed before its check): into the inbox as it is, so that no
// notice is lost and none is taken for a later mail of the same number.
void FileLeftNotices(Program& p, ExchangeLog& log, OutboxListing& outbox);

}  // namespace postrix
