// Hostile input through a whole exchange: mails and netmails built to break a reader (huge,
// deep, many-parted, with NULs, shell characters or links where files are expected). Each
// must end in a sound result or a clear message: never a crash, a hang, a command run, or a
// file written outside the program's folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "platform/error.h"
#include "shell/mail_exchange.h"
#include "testkit/gateway_folder.h"

namespace postrix {
namespace {

namespace stdfs = std::filesystem;
using testkit::GatewayFolder;

const std::string kHead =
    "From: Sergey Ivanov <sergey@example.net>\r\nTo: ivan@example.org\r\n"
    "Date: Tue, 22 Dec 2026 13:00:00 +0300\r\n";
const char kNulMail[] = "Subject: Nul\0 and\rcr\r\n\r\nline\0one\rlone\r\n\0\0\r\n";
const std::string kMeta = "; $(touch pwned) `touch pwned` | > .. \\";

std::string Repeat(const std::string& text, int times) {
  std::string all;
  all.reserve(text.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A netmail to Sergey of `size` bytes: its header, marked Local, cut to `size`.
std::string ShortMessage(std::size_t size) {
  MsgHeader h;
  h.fromUserName = std::string("Ivan Petrov") + std::string(25, '\0');
  h.toUserName = std::string("Sergey Ivanov") + std::string(23, '\0');
  h.subject = std::string("Header only") + std::string(61, '\0');
  h.dateTime = std::string("22 Dec 26  14:00:00") + '\0';
  h.destZone = 2;
  h.destNet = 5020;
  h.destNode = 77;
  h.attribute = kAttrLocal;
  return EncodeMsgHeader(h).substr(0, size);
}

struct Case {
  const char* what;
  std::function<void(GatewayFolder&)> make;
  // What must hold afterwards, besides the checks every case gets.
  std::function<void(GatewayFolder&)> check;
  // How the exchange ends: a mail set aside makes an unattended run fail (exit status 6).
  ExchangeOutcome outcome = ExchangeOutcome::kRan;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

// The received mail, as the client puts it into the inbox.
void Mail(GatewayFolder& g, const std::string& bytes) {
  g.dir.Write("queue/00000101.txt", bytes);
}

// A mail whose parts after its text are `parts` (each a header block and "aGVsbG8=", "hello"
// in base64), and after it a normal mail.
void PartsThenNormal(GatewayFolder& g, const std::string& subject,
                     const std::vector<std::string>& parts) {
  std::string mail = kHead + "Subject: " + subject +
                     "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                     "--b\r\nContent-Type: text/plain\r\n\r\nHello.\r\n";
  for (const std::string& part : parts) {
    mail += "--b\r\n" + part + "\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n";
  }
  Mail(g, mail + "--b--\r\n");
  g.dir.Write("queue/00000102.txt", kHead + "Subject: Normal after\r\n\r\nText.\r\n");
}

// The subjects of the messages the import wrote into NETMAIL.
std::vector<std::string> Imported(GatewayFolder& g) {
  std::vector<std::string> subjects;
  for (const std::string& name : g.Names("gate/netmail")) {
    const std::string bytes = g.dir.Read("gate/netmail/" + name);
    if (bytes.size() < kMsgHeaderSize) continue;
    const MsgHeader h = DecodeMsgHeader(bytes);
    if (h.attribute == kImportedAttributes) subjects.push_back(MsgFieldText(h.subject));
  }
  return subjects;
}

// Both mails imported, and FILES holding `files`, each "hello".
void ExpectSavedAs(GatewayFolder& g, const std::string& subject,
                   const std::vector<std::string>& files) {
  std::vector<std::string> subjects = Imported(g), expected = {"Normal after", subject};
  std::sort(subjects.begin(), subjects.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(subjects, expected);
  EXPECT_TRUE(g.Names("gate/nmail/in").empty()) << "a mail stays in the inbox";
  EXPECT_EQ(g.Names("gate/files"), files);
  for (const std::string& name : g.Names("gate/files")) {
    EXPECT_EQ(g.dir.Read("gate/files/" + name), "hello") << name;
  }
}

// The first mail set aside with a notice, the normal one after it imported.
void ExpectSetAside(GatewayFolder& g, const std::string& why) {
  std::vector<std::string> subjects = Imported(g);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Mail set aside: 00000101.TXT", "Normal after"}));
  EXPECT_TRUE(g.Names("gate/nmail/in").empty()) << "a mail stays in the inbox";
  EXPECT_EQ(g.Names("gate/nmail/failed"), std::vector<std::string>{"00000101.TXT"});
  EXPECT_NE(g.console.teletype().find("Convert 00000101.TXT to 1.MSG... Failed\r\n"
                                      "Set aside as nmail\\failed\\00000101.TXT: " +
                                      why + "\r\nConvert 00000102.TXT to 2.MSG... OK\r\n"),
            std::string::npos)
      << g.console.teletype();
  ASSERT_EQ(g.console.notices().size(), 1u) << "said on standard error";
  EXPECT_NE(g.console.notices()[0].find("00000101.TXT"), std::string::npos);
}

void ExpectImported(GatewayFolder& g, const std::string& subject_start) {
  const std::vector<std::string> subjects = Imported(g);
  ASSERT_EQ(subjects.size(), 1u);
  EXPECT_EQ(subjects[0].substr(0, subject_start.size()), subject_start);
  EXPECT_TRUE(g.Names("gate/nmail/in").empty()) << "the mail stays in the inbox";
}

// A netmail to `to` (a name of the address book) marked for sending, as GoldED writes it.
void NetmailTo(GatewayFolder& g, const std::string& file, const std::string& to,
               const std::string& subject) {
  MsgHeader h;
  h.fromUserName = "Ivan Petrov";
  h.toUserName = to;
  h.subject = subject;
  h.dateTime = "22 Dec 26  14:00:00";
  h.attribute = kAttrLocal | kAttrPrivate;
  g.dir.Write("gate/netmail/" + file, EncodeMsgHeader(h) + "Hello\r--- GoldED\r" + '\0');
}

// The recipients of every mail the client took: the third line of each envelope.
std::vector<std::string> Recipients(GatewayFolder& g) {
  std::vector<std::string> to;
  for (const std::string& name : g.Names("server")) {
    if (!name.ends_with(".wrk") && !name.ends_with(".WRK")) continue;
    std::string envelope = g.dir.Read("server/" + name);
    for (int line = 0; line < 2; ++line) envelope.erase(0, envelope.find("\r\n") + 2);
    to.push_back(envelope.substr(0, envelope.find("\r\n")));
  }
  return to;
}

// A sender whose From line would pick the recipients of the user's replies: the book as an
// older version learned it (the whole text between the brackets), the mail again, and a reply
// to the name. Nothing is learned from the mail, and the reply either goes to the one
// intended mailbox or is not sent at all and stays marked, with "Failed" said.
void PoisonedSender(GatewayFolder& g, const std::string& name, const std::string& entry,
                    const std::string& from) {
  g.dir.Write("gate/work/address.lst",
              "Sergey Ivanov <sergey@example.net> 2:5020/77\r\n" + name + " " + entry + "\r\n");
  Mail(g, "From: " + from + "\r\nTo: ivan@example.org\r\nSubject: Hi\r\n\r\nText.\r\n");
  NetmailTo(g, "20.msg", name, "Reply");
}

void ExpectNotSent(GatewayFolder& g, const std::string& entry_line) {
  EXPECT_TRUE(Recipients(g).empty()) << "sent to " << Recipients(g)[0];
  const std::string bytes = g.dir.Read("gate/netmail/20.msg");
  ASSERT_GE(bytes.size(), kMsgHeaderSize);
  EXPECT_TRUE(DecodeMsgHeader(bytes).attribute & kAttrLocal) << "the reply stays marked";
  EXPECT_NE(g.console.teletype().find("Failed"), std::string::npos) << g.console.teletype();
  EXPECT_EQ(g.dir.Read("gate/work/address.lst"),
            "Sergey Ivanov <sergey@example.net> 2:5020/77\r\n" + entry_line + "\r\n")
      << "nothing learned from the mail";
}

// Every path below the test folder outside the ones an exchange may write to.
std::vector<std::string> OtherPaths(const GatewayFolder& g) {
  std::vector<std::string> paths;
  const stdfs::path root = g.dir.path();
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    const std::string rel = stdfs::relative(it->path(), root).string();
    for (const char* mine :
         {"gate/netmail", "gate/sent", "gate/files", "gate/archive", "gate/work", "gate/nmail/in",
          "gate/nmail/out", "gate/nmail/failed", "server", "queue"}) {
      if (rel == mine) it.disable_recursion_pending();
    }
    // The folder for mail set aside is made when the first one is.
    if (rel != "gate/postrix.log" && rel != "gate/nmail/failed") paths.push_back(rel);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

const Case kCases[] = {
    {"a From with two addresses in the brackets",
     [](GatewayFolder& g) {
       PoisonedSender(g, "Alice Smith", "<alice@example.org carol@evil.example>",
                      "Alice Smith <alice@example.org carol@evil.example>");
     },
     [](GatewayFolder& g) {
       ExpectNotSent(g, "Alice Smith <alice@example.org carol@evil.example>");
     }},
    {"a From with a comma list in the brackets",
     [](GatewayFolder& g) {
       PoisonedSender(g, "Dave", "<dave@example.org,carol@evil.example>",
                      "Dave <dave@example.org,carol@evil.example>");
     },
     [](GatewayFolder& g) { ExpectNotSent(g, "Dave <dave@example.org,carol@evil.example>"); }},
    {"a From with an address that is an option",
     [](GatewayFolder& g) {
       PoisonedSender(g, "Mallory", "<-oQ/tmp@evil.example>", "Mallory <-oQ/tmp@evil.example>");
     },
     [](GatewayFolder& g) { ExpectNotSent(g, "Mallory <-oQ/tmp@evil.example>"); }},
    {"a From with envelope options after the address",
     [](GatewayFolder& g) {
       PoisonedSender(g, "Eve", "<a@x.example> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y.example>",
                      "Eve <a@x.example> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y.example>");
     },
     [](GatewayFolder& g) {
       // The address is the text up to the first ">": the one mailbox goes out, alone.
       EXPECT_EQ(Recipients(g), std::vector<std::string>{"a@x.example"});
       EXPECT_EQ(g.dir.Read("gate/work/address.lst"),
                 "Sergey Ivanov <sergey@example.net> 2:5020/77\r\n"
                 "Eve <a@x.example> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@y.example>\r\n")
           << "found in the book, so not learned again";
     }},
    {"a header line of 1 MB",
     [](GatewayFolder& g) {
       Mail(g, kHead + "Subject: " + std::string(1 << 20, 'x') + "\r\n\r\nText.\r\n");
     },
     [](GatewayFolder& g) { ExpectImported(g, std::string(71, 'x')); }},
    {"a mail of 50 MB",
     [](GatewayFolder& g) {
       Mail(g, kHead + "Subject: Big\r\n\r\n" +
                   Repeat(std::string(70, 'z') + "\r\n", 50 * 1024 * 1024 / 72));
     },
     [](GatewayFolder& g) { ExpectImported(g, "Big"); }},
    {"NUL bytes and lone CRs",
     [](GatewayFolder& g) { Mail(g, kHead + std::string(kNulMail, sizeof kNulMail - 1)); },
     [](GatewayFolder& g) {
       ExpectImported(g, "Nul");
       for (const std::string& name : g.Names("gate/netmail")) {
         const std::string bytes = g.dir.Read("gate/netmail/" + name);
         const std::size_t nul = bytes.find('\0', kMsgHeaderSize);
         EXPECT_TRUE(nul == std::string::npos || nul == bytes.size() - 1)
             << name << ": a NUL inside the text ends it for every reader";
       }
     }},
    {"netmails of 0, 189 and 190 bytes",
     [](GatewayFolder& g) {
       g.dir.Write("gate/netmail/10.msg", ShortMessage(0));
       g.dir.Write("gate/netmail/11.msg", ShortMessage(189));
       g.dir.Write("gate/netmail/12.msg", ShortMessage(190));
       g.Outgoing("13.msg", "Normal one");
     },
     [](GatewayFolder& g) {
       EXPECT_EQ(g.dir.Read("gate/netmail/10.msg"), "");
       EXPECT_EQ(g.dir.Read("gate/netmail/11.msg"), ShortMessage(189));
       std::string server;
       for (const std::string& name : g.Names("server")) server += g.dir.Read("server/" + name);
       EXPECT_NE(server.find("Subject: Normal one\r\n"), std::string::npos) << "the others go on";
       // A header without a text cannot be exported: said, and kept as it was.
       EXPECT_EQ(g.dir.Read("gate/netmail/12.msg"), ShortMessage(190));
       EXPECT_NE(g.console.teletype().find("Convert 12.MSG to 00000002.TXT... Failed"),
                 std::string::npos)
           << g.console.teletype();
     }},
    {"shell characters in subjects and file names",
     [](GatewayFolder& g) {
       g.Outgoing("1.msg", kMeta);
       Mail(g, kHead + "Subject: " + kMeta +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                   "--b\r\nContent-Type: text/plain\r\n\r\nHello.\r\n--b\r\n"
                   "Content-Type: application/octet-stream; name=\"" +
                   kMeta +
                   "\"\r\n"
                   "Content-Disposition: attachment; filename=\"../" +
                   kMeta +
                   "\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n");
     },
     [](GatewayFolder& g) {
       ExpectImported(g, "; $(touch pwned)");
       std::string server;
       for (const std::string& name : g.Names("server")) server += g.dir.Read("server/" + name);
       EXPECT_NE(server.find("Subject: " + kMeta + "\r\n"), std::string::npos) << server;
       ASSERT_EQ(g.Names("gate/files").size(), 1u);
       EXPECT_EQ(g.dir.Read("gate/files/" + g.Names("gate/files")[0]), "hello");
     }},
    {"links in FILES where attachments go",
     [](GatewayFolder& g) {
       g.dir.Write("outside/victim", "keep me");
       stdfs::create_symlink(g.dir.Host("outside/victim"), g.dir.Host("gate/files/A.BIN"));
       stdfs::create_symlink(g.dir.Host("outside/new"), g.dir.Host("gate/files/B.BIN"));
       Mail(g, kHead +
                   "Subject: Links\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\nHello.\r\n" +
                   Repeat("--b\r\nContent-Type: application/octet-stream; name=a.bin\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
                          1) +
                   "--b\r\nContent-Type: application/octet-stream; name=b.bin\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n");
     },
     [](GatewayFolder& g) {
       ExpectImported(g, "Links");
       EXPECT_EQ(g.dir.Read("outside/victim"), "keep me");
       EXPECT_FALSE(stdfs::exists(g.dir.Host("outside/new"))) << "written through a link";
     }},
    {"a link in the inbox",
     [](GatewayFolder& g) {
       const std::string mail = kHead + "Subject: Linked\r\n\r\nText.\r\n";
       g.dir.Write("outside/mail.txt", mail);
       stdfs::create_symlink(g.dir.Host("outside/mail.txt"),
                             g.dir.Host("gate/nmail/in/00000001.txt"));
     },
     [](GatewayFolder& g) {
       EXPECT_EQ(g.dir.Read("outside/mail.txt"), kHead + "Subject: Linked\r\n\r\nText.\r\n")
           << "the file the link names is neither changed nor moved";
     }},
    {"10 000 parts",
     [](GatewayFolder& g) {
       Mail(g, kHead +
                   "Subject: Parts\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
                   Repeat("--b\r\nContent-Type: application/octet-stream; name=a.bin\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n",
                          10000) +
                   "--b--\r\n");
     },
     [](GatewayFolder& g) { ExpectImported(g, "Parts"); }},
    {"multiparts nested 5000 deep",
     [](GatewayFolder& g) {
       std::string body;
       for (int i = 0; i < 5000; ++i) {
         body += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                 std::to_string(i + 1) + "\r\n\r\n";
       }
       body += "--b5000\r\nContent-Type: text/plain\r\n\r\nDeep.\r\n";
       for (int i = 5000; i >= 0; --i) body += "--b" + std::to_string(i) + "--\r\n";
       Mail(g, kHead +
                   "Subject: Deep\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=b0\r\n\r\n" +
                   body);
     },
     [](GatewayFolder& g) { ExpectImported(g, "Deep"); }},
    // Attachment names that once ended the scan on every run, so that no later mail was ever
    // imported: a device name (the file went to the null device and its rename failed) and
    // names whose free-name search stepped "." to "/".
    {"an attachment named nul",
     [](GatewayFolder& g) {
       PartsThenNormal(g, "Nul", {"Content-Disposition: attachment; filename=nul"});
     },
     [](GatewayFolder& g) { ExpectSavedAs(g, "Nul", {"_NUL"}); }},
    {"an attachment named NuL with a blank",
     [](GatewayFolder& g) {
       PartsThenNormal(g, "NuL", {"Content-Type: application/octet-stream; name=\"NuL \""});
     },
     [](GatewayFolder& g) { ExpectSavedAs(g, "NuL", {"_NUL"}); }},
    {"an attachment named nul in an encoded word",
     [](GatewayFolder& g) {
       PartsThenNormal(g, "Encoded",
                       {"Content-Disposition: attachment; filename=\"=?utf-8?B?bnVs?=\"",
                        "Content-Disposition: attachment; filename*=utf-8''Con%2Etxt"});
     },
     [](GatewayFolder& g) {
       ExpectSavedAs(g, "Encoded", {"_CON.TXT", "_NUL"});
     }},
    {"attachments named notes, notes. and notes.",
     [](GatewayFolder& g) {
       PartsThenNormal(g, "Notes",
                       {"Content-Disposition: attachment; filename=notes",
                        "Content-Disposition: attachment; filename=\"notes.\"",
                        "Content-Disposition: attachment; filename=\"notes.\""});
     },
     [](GatewayFolder& g) {
       ExpectSavedAs(g, "Notes", {"NOTES", "NOTET", "NOTEU"});
     }},
    // The uudecoder used to be run as ..\work\uue.exe from FILES and the scan went back with
    // "..": with FILES two folders deep it was never found, uue.tmp stayed, and the scan went
    // on in the wrong folder.
    {"FILES two folders deep and a uuencoded mail",
     [](GatewayFolder& g) {
       std::string cfg = g.dir.Read("gate/postrix.cfg");
       cfg.replace(cfg.find("FILES files\r\n"), 13, "FILES files\\sub\r\n");
       g.dir.Write("gate/postrix.cfg", cfg);
       g.dir.MakeDir("gate/files/sub");
       Mail(g, kHead +
                   "Subject: Uuencoded\r\n\r\nHere:\r\n\r\nbegin 644 notes.txt\r\n#86)C\r\n"
                   "`\r\nend\r\n");
       g.dir.Write("queue/00000102.txt", kHead + "Subject: Normal after\r\n\r\nText.\r\n");
     },
     [](GatewayFolder& g) {
       EXPECT_EQ(g.fs.CurrentDir(), g.dir.Host("gate")) << "the scan ended in another folder";
       EXPECT_EQ(g.Names("gate/files"), std::vector<std::string>{"sub"});
       EXPECT_EQ(g.Names("gate/files/sub"), std::vector<std::string>{"notes.txt"});
       EXPECT_EQ(g.dir.Read("gate/files/sub/notes.txt"), "abc");
       std::vector<std::string> subjects = Imported(g);
       std::sort(subjects.begin(), subjects.end());
       EXPECT_EQ(subjects, (std::vector<std::string>{"Normal after", "Uuencoded"}));
       const std::string first = g.dir.Read("gate/netmail/1.msg");
       EXPECT_NE(first.find("NOTES.TXT    as notes.txt\r\n"), std::string::npos) << first;
     }},
    {"a mail over the size limit, then a normal one",
     [](GatewayFolder& g) {
       g.env = Environment({"POSTRIX_MAIL_LIMIT=1"});
       Mail(g, kHead + "Subject: Big\r\n\r\n" + Repeat(std::string(70, 'z') + "\r\n", 20000));
       g.dir.Write("queue/00000102.txt", kHead + "Subject: Normal after\r\n\r\nText.\r\n");
     },
     [](GatewayFolder& g) { ExpectSetAside(g, "larger than 1 MB"); }, ExchangeOutcome::kSetAside},
    {"a header folded over 100 000 lines",
     [](GatewayFolder& g) {
       std::string folded = "Subject: Folded\r\n";
       for (int i = 0; i < 100000; ++i) folded += " w" + std::to_string(i) + "\r\n";
       Mail(g, kHead + folded + "\r\nText.\r\n");
     },
     [](GatewayFolder& g) { ExpectImported(g, "Folded w0 w1"); }},
};

class HostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileInput, EndsInASoundResultInsideTheFolders) {
  const Case& c = GetParam();
  GatewayFolder g;
  c.make(g);
  const std::vector<std::string> before = OtherPaths(g);
  const auto start = std::chrono::steady_clock::now();
  try {
    EXPECT_EQ(RunMailExchange(g.p), c.outcome);
  } catch (const Failure& f) {
    ADD_FAILURE() << "escaped: " << f.what();
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  RecordProperty("seconds", static_cast<int>(seconds));
  EXPECT_EQ(OtherPaths(g), before) << "a file appeared or went outside the program's folders";
  for (const auto& e : stdfs::recursive_directory_iterator(g.dir.path())) {
    EXPECT_NE(e.path().filename(), "pwned") << "a command ran: " << e.path();
  }
  c.check(g);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace postrix
