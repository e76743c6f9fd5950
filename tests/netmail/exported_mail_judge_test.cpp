// Exported mails as a mail client reads them: Python's email package parses every mail of a
// table of netmails and checks that the headers decode to the netmail's texts, that the text
// part's declared charset gives back the text, that every attached file decodes byte for
// byte, that no line is longer than mail allows and that each mail has a Message-ID. The strict
// policy is used: a defect of any kind fails the mail. Header lines hold at most 78
// characters unless a single word is longer; encoded words at most 75.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "netmail/export_message.h"
#include "outgoing_fixture.h"
#include "testkit/hex.h"

namespace postrix {
namespace {

using testkit::Hex;

using testkit::Cp866;
using testkit::Netmail;

// The judge. Its argument is a manifest, one mail a line: blank-separated key=hex fields, the
// hex of UTF-8 text; "att" repeats, the hex of the name, ":" and the hex of the host path.
// Prints "ok" or "FAIL what" per mail.
const char* kJudge = R"PY(
import email, email.policy, re, sys

def judge(rec, atts):
    errors = []
    def same(what, got, want):
        if got == want:
            return
        if isinstance(got, str) and isinstance(want, str) and len(got) + len(want) > 200:
            at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                      min(len(got), len(want)))
            got, want = got[max(0, at - 20):at + 40], want[max(0, at - 20):at + 40]
            what += ' from character %d' % at
        errors.append('%s: %r, expected %r' % (what, got, want))
    raw = open(rec['mail'], 'rb').read()
    lines = raw.split(b'\r\n')
    if lines[-1] != b'':
        errors.append('the last line has no CR LF')
    for n, line in enumerate(lines, 1):
        if len(line) > 998:
            errors.append('line %d has %d bytes' % (n, len(line)))
        if b'\r' in line or b'\n' in line:
            errors.append('line %d holds a bare CR or LF' % n)
    head = raw.split(b'\r\n\r\n', 1)[0]
    if any(b > 127 for b in head):
        errors.append('raw 8-bit bytes in the header: %r' % head)
    # The rule holds for the part headers too (and the texts here have short lines).
    for n, line in enumerate(lines, 1):
        words = line.split()
        # A file name parameter can always be cut (RFC 2231 pieces): no word is too long there.
        cuttable = b'filename' in line
        if len(line) > 78 and (cuttable or not (len(words) == 1 or max(len(w) for w in words) > 76)):
            errors.append('header line %d has %d characters: %r' % (n, len(line), line))
        for w in re.findall(rb'=\?[^?\s]+\?[bBqQ]\?[^?\s]*\?=', line):
            if len(w) > 75:
                errors.append('encoded word of %d characters: %r' % (len(w), w))
    try:
        msg = email.message_from_bytes(raw, policy=email.policy.strict)
        for field in msg.keys():
            str(msg[field])
        text = (list(msg.iter_parts()) if msg.is_multipart() else [msg])[0]
        text.get_content()
    except Exception as e:
        return errors + ['strict policy: %s: %s' % (type(e).__name__, e)]
    for part in msg.walk():
        for defect in part.defects:
            errors.append('defect in %s: %r' % (part.get_content_type(), defect))
    mid = msg['Message-ID']
    if mid is None or not re.fullmatch(r'<[^<>@\s]+@[^<>@\s]+>', str(mid)):
        errors.append('Message-ID: %r' % mid)
    same('Subject', str(msg['Subject']), rec['subject'])
    for field in ['From', 'To', 'Reply-To']:
        key = field.lower()
        if key not in rec:
            same(field, msg[field], None)
            continue
        name, _, address = rec[key].partition('\t')
        header = msg[field]
        if header is None:
            errors.append(field + ' missing')
            continue
        # Python's email before 3.13 keeps the blank between two encoded words of a display
        # name, which RFC 2047 readers drop: runs of blanks count as one.
        got = [(re.sub(' +', ' ', a.display_name), a.addr_spec) for a in header.addresses]
        same(field, got, [(name, address)])
    for field in ['Organization', 'In-Reply-To']:
        key = field.lower()
        same(field, None if msg[field] is None else str(msg[field]), rec.get(key))
    parts = list(msg.iter_parts()) if msg.is_multipart() else [msg]
    text = parts[0]
    same('text type', text.get_content_type(), 'text/plain')
    same('charset', text.get_content_charset(), rec['charset'])
    payload = text.get_payload(decode=True)
    try:
        body = payload.decode(rec['charset'])
    except (UnicodeDecodeError, LookupError) as e:
        body = 'undecodable: %s' % e
    same('text', body.replace('\r\n', '\n'), rec['text'])
    same('text as the client shows it', text.get_content().replace('\r\n', '\n'), rec['text'])
    same('attachments', len(parts) - 1, len(atts))
    for part, (name, path) in zip(parts[1:], atts):
        same('attachment type', part.get_content_type(), 'application/octet-stream')
        same('attachment name', part.get_filename(), name)
        if part.get_payload(decode=True) != open(path, 'rb').read():
            errors.append('attachment %s differs from its file' % name)
    return errors

for row in open(sys.argv[1], encoding='ascii'):
    rec, atts = {}, []
    for field in row.split():
        key, _, value = field.partition('=')
        if key == 'att':
            name, _, path = value.partition(':')
            atts.append((bytes.fromhex(name).decode('utf-8'), bytes.fromhex(path)))
        else:
            rec[key] = bytes.fromhex(value).decode('utf-8')
    errors = judge(rec, atts)
    print('ok' if not errors else 'FAIL ' + '; '.join(errors))
)PY";

// UTF-8 text in a character set, by iconv.
std::string InSet(const char* set, const std::string& utf8) {
  // iconv_open takes the target set first and the source second, so this converts out of UTF-8. A
  // set iconv doesn't know gives (iconv_t)-1, which the next line reports by name.
  iconv_t cd = iconv_open(set, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << set;
  // The input is copied because iconv wants a pointer to non-const bytes. Four output bytes for
  // each input byte, plus eight, leave ample room: these texts mostly shrink on the way into a
  // one-byte set.
  std::string in = utf8, out(utf8.size() * 4 + 8, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  // A character the target set lacks makes the test fail here, showing the set and the text, so a
  // badly written case is not mistaken for a fault of the export.
  EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << set << ": " << utf8;
  iconv_close(cd);
  // iconv lowers ol by what it writes, so the difference is the length of the result. "Отчёт" is
  // 10 bytes in UTF-8: the buffer has 48, KOI8-R takes 5, ol ends at 43 and the string is cut to
  // 5.
  out.resize(out.size() - ol);
  return out;
}

// A mailbox as the judge compares it: display name and bare address. An empty name stands for an
// address without a display name. Export joins the two with a tab and the judge splits at the
// first one, so a name must not hold a tab.
struct Address {
  std::string name, address;  // UTF-8
};

// One netmail (its texts in UTF-8) and what a mail client must see of it.
struct Case {
  // Shown only when the verdict is not "ok"; it has no part in the export.
  const char* note = "";
  std::vector<std::string> book;  // address-book entries; none: kludge mode
  bool windows = false;           // work\dos_koi.old present
  const char* set = nullptr;      // the netmail's texts in this set (iconv name), else cp866
  const char* charset = nullptr;  // the mail's charset, else koi8-r or windows-1251
  // Copied to the FAKEORIGIN setting for this case alone; Export sets it anew for each case.
  bool fakeOrigin = false;
  // Becomes the USERNAME setting, not a field of the netmail, so it is put in code page 866 even
  // when `set` names another character set.
  std::string user = "Vasily Pupkin";
  std::string to = "Ivan Petrov";
  // The subject in the netmail's header. It is dropped when `files` is not empty, because Export
  // then fills the header's subject with the paths of the files.
  std::string subject;
  // Body lines in order, kludges included: a kludge begins with the byte 01.
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> files;  // attached: path below files\, bytes
  // Expected.
  std::optional<Address> from, mailTo, replyTo;
  // The text is written with LF line ends; the judge turns CR LF into LF before it compares.
  std::string mailSubject, text;
  // An unset value is an expectation too: its key is left out of the manifest, and the judge then
  // requires that the mail has no such header. The same holds for from, mailTo and replyTo.
  std::optional<std::string> organization, inReplyTo;
};

// Content for the byte-for-byte check of an attachment, 3260 bytes in all: each byte value once,
// then 4 bytes of line ends in mixed order, then 3000 equal bytes with no line break. An export
// that treated the file as text, or changed CR and LF, would give back something else.
std::string AllBytes() {
  std::string bytes;
  // The counter is an int because a char could not reach 256 to end the loop.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes + "\r\n\n\r" + std::string(3000, '\xAA');
}

// A line over the 998 bytes the judge allows, whichever character set the mail uses. The loop
// counts UTF-8 bytes: a phrase has 26 Cyrillic letters and 13 ASCII characters, 65 bytes, so 39
// rounds give 2535 bytes. In a one-byte set that is still 1521. The "=" and the blank at the end
// are characters that quoted-printable has to treat with care.
std::string LongCyrillicLine() {
  std::string line;
  while (line.size() < 2500) line += "Длинная строка без переноса, ёЁ = 100% ";
  return line;
}

// Builds the table of cases. The position in the vector matters: case i is exported as mail i + 1,
// and its verdict is read from line i of the judge's output. Each block has its own scope and
// starts from a fresh Case, so nothing set for one case reaches the next.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    Case c;
    c.note = "address book, ASCII names, a reply with two attached files";
    c.book = {"Ivan Petrov <ivan@example.com>"};
    // The quotes inside the name have to be escaped in the From header; the judge must read them
    // back as part of the display name.
    c.user = "Vasily \"V\" Pupkin";
    // The kludges, the tearline and the origin line are absent from the expected text; of these
    // lines only "Hello", the empty line and "  Vasily" remain, the last with its leading blanks.
    c.lines = {"\x01MSGID: 2:5020/1234.5 4f1a2b3c",
               "\x01REPLY: 2:5020/99 1a2b3c4d",
               "Hello",
               "",
               "  Vasily",
               "--- GoldED 3.0",
               " * Origin: Home (2:5020/1234.5)"};
    // The second file has no bytes: it must still arrive as an attachment of its own, with its
    // name and an empty content.
    c.files = {{"A.BIN", AllBytes()}, {"EMPTY.DAT", ""}};
    c.from = Address{"Vasily \"V\" Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    // Export writes the subject as "files\1\A.BIN files\1\EMPTY.DAT ". The mail keeps the bare
    // names and the blank after each one, hence the blank at the end.
    c.mailSubject = "A.BIN EMPTY.DAT ";
    c.text = "Hello\n\n  Vasily";  // the line end before a delimiter belongs to it
    // Made from the REPLY kludge "2:5020/99 1a2b3c4d": the serial comes first, then zone, net and
    // node, with dots between them.
    c.inReplyTo = "<1a2b3c4d.2.5020.99@example.com>";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "address book, Cyrillic names and subject, windows-1251";
    // The recipient is the second entry, so the address has to come from the entry that holds the
    // name and not simply from the first one.
    c.book = {"Gate <gate@example.ru>", "Иван Петров <ivan@example.ru>"};
    c.windows = true;
    c.user = "Василий Пупкин";
    c.to = "Иван Петров";
    c.subject = "Привет, Ёжик!";
    // "№" exists in code page 866 and in windows-1251 but not in koi8-r, so this text is fit for
    // the windows-1251 mail only. The tearline ends the text, and without attachments the last
    // line keeps its line end.
    c.lines = {"Съешь же ещё этих мягких французских булок", "Ёлка, ёж № 5", "--- "};
    c.from = Address{"Василий Пупкин", "vasily@example.com"};
    c.mailTo = Address{"Иван Петров", "ivan@example.ru"};
    c.mailSubject = "Привет, Ёжик!";
    c.text = "Съешь же ещё этих мягких французских булок\nЁлка, ёж № 5\n";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "address book, the recipient written as an e-mail address";
    c.book = {"Gate <gate@example.com>"};
    // The recipient is itself an address and is in no book entry. It is expected in To as written,
    // with an empty display name.
    c.to = "ivan@example.com";
    c.subject = "Hi";
    c.lines = {"Text", "--- "};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"", "ivan@example.com"};
    c.mailSubject = "Hi";
    c.text = "Text\n";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "kludge mode, Cyrillic names in the kludges, ё and Ё beside box drawing";
    c.subject = "Отчёт за май";
    // The literal is split after \x01 because a hex escape takes in each hex digit that follows:
    // "\x01From" would begin with the single character \x01F. "To" and "Reply-To" start with
    // letters that are no hex digits and need no split.
    c.lines = {
        "\x01"
        "From: \"Вася Пупкин\" <vasily@example.com>",
        "\x01To: Иван <ivan@example.ru>", "\x01Reply-To: <v@example.com>", "ёЁ │ ┌─┐ ║ ═ ╡ ░▒▓ █ є",
        "--- "};
    c.from = Address{"Вася Пупкин", "vasily@example.com"};
    c.mailTo = Address{"Иван", "ivan@example.ru"};
    c.replyTo = Address{"", "v@example.com"};
    c.mailSubject = "Отчёт за май";
    c.text = "ёЁ │ ┌─┐ ║ ═ ╡ ░▒▓ █ е\n";  // koi8-r has no "є": its look-alike
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "kludge mode, the subject from its kludge, no From kludge: the user's own";
    // Left empty so that the Subject kludge below is the only source of the mail's subject.
    c.subject = "";
    c.lines = {"\x01To: <ivan@example.com>", "\x01Subject: Встреча в субботу", "Текст"};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"", "ivan@example.com"};
    c.mailSubject = "Встреча в субботу";
    c.text = "Текст\n\n";  // no tearline: the closing NUL reads as an empty line
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "a line too long for mail, a Cyrillic file name, blanks at line ends";
    c.book = {"Ivan Petrov <ivan@example.com>"};
    // The first line ends in a blank and the third in a tab, and both must survive. The "=" in the
    // first line has to come back as a plain "=" if the text is sent as quoted-printable.
    c.lines = {"Short = line ", LongCyrillicLine(), "end\t", "--- "};
    // Names outside ASCII have to be encoded in the part's header. The second is long enough, at
    // 37 characters, that its encoded form doesn't fit in one header line of 78.
    c.files = {{"ОТЧЕТ.TXT", "report\r\n"},
               {"ГОДОВОЙ_ОТЧЕТ_ПО_ПРОДАЖАМ_ЗА_2026.TXT", "long name\r\n"}};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    c.mailSubject = "ОТЧЕТ.TXT ГОДОВОЙ_ОТЧЕТ_ПО_ПРОДАЖАМ_ЗА_2026.TXT ";
    // No line end after "end\t": with attachments a delimiter follows the text, and the last line
    // end counts as part of that delimiter.
    c.text = "Short = line \n" + LongCyrillicLine() + "\nend\t";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "FAKEORIGIN: a Cyrillic origin as the organization, the tearline as the mailer";
    c.book = {"Ivan Petrov <ivan@example.com>"};
    c.fakeOrigin = true;
    c.subject = "Hello";
    // The netmail brings an Organization kludge of its own, which must give way to the origin
    // line: the judge expects the origin's text and not "Theirs".
    c.lines = {"\x01Organization: Theirs", "\x01X-Mailer: Their Mailer", "Text", "--- GoldED 3.0",
               " * Origin: Дом у реки (2:5020/1234.5)"};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    c.mailSubject = "Hello";
    c.text = "Text\n";
    // The origin's text up to the bracket that opens the address, including the blank before it.
    c.organization = "Дом у реки ";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "header words: a long Cyrillic subject and names split into words and lines";
    c.book = {"Константин Рождественский <kostya@example.ru>"};
    c.user = "Василий Александрович Верхнеднепровский-Задунайский";
    c.to = "Константин Рождественский";
    c.subject = "";
    // The subject has 57 characters. In a one-byte set, base64 makes 76 characters of them,
    // already more than the 75 an encoded word may have with its wrapping, so at least two words
    // are needed. The reader must join them without a gained or lost blank.
    c.lines = {"\x01Subject: Очень длинная тема письма о встрече выпускников в субботу", "Текст",
               "--- "};
    c.from = Address{c.user, "vasily@example.com"};
    c.mailTo = Address{c.to, "kostya@example.ru"};
    c.mailSubject = "Очень длинная тема письма о встрече выпускников в субботу";
    c.text = "Текст\n";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "header words: a long subject in windows-1251, a long name in a kludge";
    c.windows = true;
    c.subject = "";
    // Thirty ASCII characters come before the Cyrillic, so plain and encoded text may meet inside
    // one header. Readers keep a blank between a plain and an encoded word but drop it between two
    // encoded words; the expected subject has exactly one there.
    c.lines = {"\x01Subject: " + std::string(30, 'x') +
                   " Съешь же ещё этих мягких французских булок, да выпей чаю",
               "\x01To: \"Константин Константинович Константинопольский-Рождественский\" "
               "<kostya@example.ru>",
               "Т", "--- "};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Константин Константинович Константинопольский-Рождественский",
                       "kostya@example.ru"};
    c.mailSubject =
        std::string(30, 'x') + " Съешь же ещё этих мягких французских булок, да выпей чаю";
    c.text = "Т\n";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "a long ASCII subject is folded at its blanks";
    c.book = {"Ivan Petrov <ivan@example.com>"};
    c.subject = "";
    // With "Subject: " the 76 characters of this text make a line of 85, over the limit of 78. It
    // is plain ASCII, so it can be broken at a blank, and unfolding must give back the same single
    // blanks.
    c.lines = {
        "\x01Subject: Re: the minutes of the meeting of the board of the club, and what "
        "comes next",
        "Text", "--- "};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    c.mailSubject = "Re: the minutes of the meeting of the board of the club, and what comes next";
    c.text = "Text\n";
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "a bare LF inside a line is a line break";
    c.book = {"Ivan Petrov <ivan@example.com>"};
    c.subject = "LF";
    // The LF bytes sit inside single elements of `lines`. The judge reports a bare LF in the mail,
    // so each one has to leave as CR LF, just like the break between two elements.
    c.lines = {"one\ntwo\n\nthree", "Привет\nмир", "--- "};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    c.mailSubject = "LF";
    c.text = "one\ntwo\n\nthree\nПривет\nмир\n";
    cases.push_back(c);
  }
  // Netmail in other character sets, named by a CHRS or CODEPAGE kludge: the mail says the
  // same text, in koi8-r (or windows-1251) when it fits, in UTF-8 when not.
  const struct {
    const char* note;
    // Null leaves the netmail in code page 866, as in the rows whose kludge names that page or a
    // set the program can't use.
    const char* set;
    // Names the set to the program, whereas `set` decides the bytes really written. The two are
    // separate so that a row can name an unknown set and still hold code page 866 bytes.
    const char* kludge;
    bool windows;
    const char* subject;
    const char* text;
    // What the mail must declare. "Отчёт за май" fits koi8-r and stays there; one sign outside it,
    // such as "€", moves the mail to utf-8.
    const char* charset;
  } sets[] = {
      {"UTF-8, Cyrillic: koi8-r", "UTF-8",
       "\x01"
       "CHRS: UTF-8 4",
       false, "Привет, Ёжик", "Съешь ещё этих булок ё Ё", "koi8-r"},
      {"UTF-8, signs koi8-r lacks: utf-8", "UTF-8",
       "\x01"
       "CHRS: UTF-8 4",
       false, "Привет — € и 日本", "Grüße — € 日本 😀 и по-русски", "utf-8"},
      {"KOI8-R", "KOI8-R",
       "\x01"
       "CHRS: KOI8-R 2",
       false, "Отчёт", "Отчёт за май", "koi8-r"},
      {"CP1251 by CODEPAGE, windows-1251 mail", "CP1251",
       "\x01"
       "CODEPAGE: 1251",
       true, "Отчёт", "Отчёт за май № 5", "windows-1251"},
      {"LATIN-1: utf-8", "ISO-8859-1",
       "\x01"
       "CHRS: LATIN-1 2",
       false, "Grüße aus Köln", "Straße, Café, naïve", "utf-8"},
      {"CP437: utf-8", "CP437",
       "\x01"
       "CHRS: CP437 2",
       false, "Café", "Café ░▒▓ ½", "utf-8"},
      {"CP850: utf-8", "CP850",
       "\x01"
       "CHRS: CP850 2",
       false, "Señor", "Señor Øre", "utf-8"},
      {"CP866 named: as without the kludge", nullptr,
       "\x01"
       "CHRS: CP866 2",
       false, "Отчёт", "Отчёт", "koi8-r"},
      {"an unknown set: code page 866", nullptr,
       "\x01"
       "CHRS: FOO-BAR 2",
       false, "Отчёт", "Отчёт", "koi8-r"},
      {"a Latin set numbered past any number: code page 866", nullptr,
       "\x01"
       "CHRS: LATIN-66666666666666666666661 2",
       false, "Отчёт", "Отчёт", "koi8-r"},
  };
  // The rows differ only in character set and texts. The names and the book are ASCII, so the
  // recipient is found in the book whatever set the netmail is in.
  for (const auto& e : sets) {
    Case c;
    c.note = e.note;
    c.book = {"Ivan Petrov <ivan@example.com>"};
    c.windows = e.windows;
    c.set = e.set;
    c.charset = e.charset;
    c.subject = e.subject;
    c.lines = {e.kludge, e.text, "--- "};
    c.from = Address{"Vasily Pupkin", "vasily@example.com"};
    c.mailTo = Address{"Ivan Petrov", "ivan@example.com"};
    c.mailSubject = e.subject;
    c.text = std::string(e.text) + "\n";
    cases.push_back(c);
  }
  // Eleven cases written out above and ten from the table: 21 mails.
  return cases;
}

// Runs the export on the host and hands the mails to Python. Export writes one mail and returns
// the manifest row that describes it; Judge takes all the rows together and returns one verdict a
// row, in the same order.
class ExportedMailJudge : public testkit::OutgoingFixture {
 protected:
  void SetUp() override {
    OutgoingFixture::SetUp();
    // A skip inside the base class's SetUp only returns from that function, so it has to be looked
    // for here before going on.
    if (IsSkipped()) return;
    python_ = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // Fails both when there is no Python and when its email package can't be imported; in either
    // case the test is skipped, not failed.
    if (std::system((python_ + " -c 'import email.policy' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "python3 with the email package is needed as the judge";
    }
    // The stream is a temporary: it is closed at the end of the statement, so the script is
    // complete on disk before Python opens it.
    std::ofstream(judge_.Host("judge.py")) << kJudge;
  }

  // Exports the case to mail number `k` and gives its manifest line.
  std::string Export(const Case& c, int k) {
    // All cases share one program state and one work directory. The book, both on disk and in
    // memory, is cleared first; otherwise a kludge-mode case would find the entries of the case
    // before it.
    std::filesystem::remove(dir_.Host("work/address.lst"));
    p_.AddressList = {""};
    if (!c.book.empty()) {
      std::vector<std::string> book;
      for (const std::string& e : c.book) book.push_back(Cp866(e));
      AddressBook(book);
    }
    // Only the presence of this file counts, so it is written empty, and removed first because an
    // earlier case may have left it.
    std::filesystem::remove(dir_.Host("work/dos_koi.old"));
    if (c.windows) dir_.Write("work/dos_koi.old", "");
    p_.settings.FAKEORIGIN = c.fakeOrigin;
    p_.settings.USERNAME = Cp866(c.user);

    // Used for the recipient, the subject and the body, which together must be in the set the
    // kludge names. File names and USERNAME bypass it and are put in code page 866.
    const auto text = [&c](const std::string& utf8) {
      return c.set ? InSet(c.set, utf8) : Cp866(utf8);
    };
    Netmail m;
    m.to = text(c.to);
    m.subject = text(c.subject);
    // Drops whatever lines a new Netmail starts with, so the body holds the case's lines and
    // nothing else.
    m.lines.clear();
    for (const std::string& line : c.lines) m.lines.push_back(text(line));
    std::string manifest;
    if (!c.files.empty()) {
      m.attribute |= kAttrFileAttached;
      // In a netmail with attached files the subject is the list of their paths, so the text
      // subject set above gives way.
      m.subject.clear();
      for (const auto& [name, bytes] : c.files) {
        // A directory for each mail number keeps files of the same name in different cases apart.
        // This is the host form of the path with slashes; the subject gets the same path with
        // backslashes.
        const std::string path = "files/" + std::to_string(k) + "/" + Cp866(name);
        dir_.Write(path, bytes);
        m.subject += "files\\" + std::to_string(k) + "\\" + Cp866(name) + " ";
        // The name is sent in UTF-8, as a client should show it. The path is sent as raw bytes
        // with its code page 866 name, and the judge opens it as bytes without decoding it.
        manifest += " att=" + Hex(name) + ":" + Hex(dir_.Host(path));
      }
    }
    const std::string msg = std::to_string(k) + ".msg";
    // The netmail must be on disk before the export, which is given only its path and the path of
    // the mail to write.
    WriteNetmail(msg, m);
    const std::string number = "0000000" + std::to_string(k);
    ExportMessage(p_, "netmail\\" + msg, "nmail\\out\\" + number + ".txt");

    // Hex keeps blanks, tabs and line ends of a value out of the row, which the judge cuts at
    // blanks. The leading blank separates the field from the one before it.
    auto field = [](const char* key, const std::string& value) {
      return std::string(" ") + key + "=" + Hex(value);
    };
    // The right side still reads the old manifest, the "att" fields collected above, and puts them
    // after the new ones. Their order among themselves must stay, as the judge pairs them with the
    // mail's parts by position.
    manifest = field("mail", dir_.Host("nmail/out/" + number + ".txt")) +
               field("subject", c.mailSubject) + field("text", c.text) +
               field("charset", c.charset   ? c.charset
                                : c.windows ? "windows-1251"
                                            : "koi8-r") +
               manifest;
    // Holds pointers, so the optional addresses are looked at in place. The keys must be the
    // header names in lower case, since that is how the judge looks them up.
    const std::pair<const char*, const std::optional<Address>*> addresses[] = {
        {"from", &c.from}, {"to", &c.mailTo}, {"reply-to", &c.replyTo}};
    for (const auto& [key, address] : addresses) {
      if (*address) manifest += field(key, (*address)->name + "\t" + (*address)->address);
    }
    if (c.organization) manifest += field("organization", *c.organization);
    if (c.inReplyTo) manifest += field("in-reply-to", *c.inReplyTo);
    return manifest;
  }

  // Runs Python once for all mails. A failed mail is only a "FAIL" line and leaves the exit status
  // at 0, so another status means the script itself broke off; its error text then lands among the
  // verdicts, as stderr goes to the same file.
  std::vector<std::string> Judge(const std::string& manifest) {
    std::ofstream(judge_.Host("manifest.txt")) << manifest;
    const std::string out = judge_.Host("verdicts.txt");
    const std::string cmd = python_ + " " + judge_.Host("judge.py") + " " +
                            judge_.Host("manifest.txt") + " >" + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::vector<std::string> verdicts;
    for (std::string line; std::getline(in, line);) verdicts.push_back(line);
    return verdicts;
  }

  std::string python_;
  // Holds the script, the manifest and the verdicts, apart from the program's own tree in dir_.
  testkit::TempDir judge_;
};

TEST_F(ExportedMailJudge, AMailClientReadsEveryExportedMailAsTheNetmailWasWritten) {
  const std::vector<Case> cases = Cases();
  std::string manifest;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Mail numbers start at 1. The line end closes the row, as the judge reads one mail a line.
    manifest += Export(cases[i], static_cast<int>(i) + 1) + "\n";
  }
  const std::vector<std::string> verdicts = Judge(manifest);
  // Has to stop the test, because the loop below indexes the verdicts by case. When the judge
  // broke off, the printed lines show its error.
  ASSERT_EQ(verdicts.size(), cases.size()) << testing::PrintToString(verdicts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(verdicts[i], "ok") << cases[i].note;
  }
}

}  // namespace
}  // namespace postrix
