#include <map>

#include "reader/msg_verbs.h"

namespace postrix::msgtool {
namespace {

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
       "  write --to NAME --address ZONE:NET/NODE[.POINT] --subject TEXT\n"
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
       "       postrix-msg write --to NAME --address ZONE:NET/NODE[.POINT] --subject TEXT\n"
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
       "  --address ZONE:NET/NODE[.POINT]\n"
       "                     FidoNet netmail to NAME at that address instead, which your\n"
       "                     FidoNet mailer sends (the gateway leaves it alone; a name of\n"
       "                     the address book would go as e-mail, so it needs --force)\n"
       "Characters that code page 866 lacks are replaced (\" for typographic quotes, - for\n"
       "dashes, e for e with an accent, ...) and listed on standard error.\n"},
      {"reply",
       "usage: postrix-msg reply N [--attach FILE]... [--force]\n"
       "An answer to message N, written as with write: to its sender (the e-mail address\n"
       "when it came through the gateway, else the sender's FidoNet address), the subject\n"
       "with \"Re: \", the text opened with\n"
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

}  // namespace

const std::string& HelpText(const std::string& verb) {
  return HelpTexts().at(verb);
}

bool IsVerb(const std::string& verb) {
  return !verb.empty() && HelpTexts().count(verb) > 0;
}

}  // namespace postrix::msgtool
