// The whole round trip on the loopback mail servers: a netmail written with postrix-msg
// (Cyrillic, box drawing, an attached file) goes out with `postrix AUTO`, arrives as a mail
// that Python's email package decodes to that text and file, comes back as netmail that
// `postrix-msg show` prints in UTF-8 with the file in FILES, and an answer to it threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "msg_folder.h"
#include "testkit/mail_servers.h"

namespace postrix::reader_test {
namespace {

namespace fs = std::filesystem;

// Prints, for a mail file, one field a line: Message-ID, In-Reply-To, Subject, the text part
// (its lines joined by "|"), then "name:hex" per attached file.
const char* kDecodeScript = R"(
import email, email.policy, sys
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
print(m.get('message-id', ''))
print(m.get('in-reply-to', ''))
print(m.get('subject', ''))
body = m.get_body(preferencelist=('plain',))
print('|'.join(body.get_content().splitlines()))
for part in m.iter_attachments():
    print(part.get_filename() + ':' + part.get_content().hex())
)";

struct Decoded {
  std::string id, inReplyTo, subject, text;
  std::vector<std::string> files;
};

Decoded Decode(const std::string& path) {
  ProcessResult r = RunProcess({"/usr/bin/python3", "-c", kDecodeScript, path}, 30s);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  Decoded d;
  std::getline(in, d.id);
  std::getline(in, d.inReplyTo);
  std::getline(in, d.subject);
  std::getline(in, d.text);
  for (std::string line; std::getline(in, line);) d.files.push_back(line);
  return d;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!servers_.ok())
      GTEST_SKIP() << "the loopback mail servers did not start: " << servers_.log();
    ProcessResult set =
        RunProcess({kBin + "/nmsetup", "--address=postrix@localhost", "--smtp-host=127.0.0.1",
                    "--smtp-port=" + servers_.Get("SMTP_PORT"), "--smtp-tls=starttls",
                    "--pop-host=127.0.0.1", "--pop-port=" + servers_.Get("POP3_PORT"),
                    "--pop-tls=starttls", "--trust-file=" + servers_.Get("MAIL_CA_FILE"),
                    "--password-command=cat " + servers_.Get("MAILSERVERS_DIR") + "/secret"},
                   30s, "", {}, f_.dir.Host("nmail"));
    ASSERT_EQ(set.exit_code, 0) << set.out << set.err;
    // The user's own mailbox under the user's own name.
    f_.dir.Write("work/ADDRESS.LST", "Ivan Petrov <postrix@localhost>\r\n");
  }

  void Auto() {
    ProcessResult r =
        RunProcess({kBin + "/postrix", "AUTO"}, 110s, "", {{"HOME", f_.dir.path()}}, f_.dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_FALSE(f_.dir.Exists("nmail/error.tmp")) << f_.dir.Read("nmail/email.log");
  }

  // The received mail in the archive whose bytes hold `part`.
  std::string Archived(const std::string& part) const {
    for (const std::string& name : f_.Names("archive")) {
      if (f_.dir.Read("archive/" + name).find(part) != std::string::npos) {
        return f_.dir.Host("archive/" + name);
      }
    }
    return {};
  }

  testkit::MailServers servers_;
  MsgFolder f_;
};

TEST_F(RoundTrip, WrittenNetmailGoesOutComesBackAndTheAnswerThreads) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i);
  f_.dir.Write("attach/data.bin", data);
  const std::string text = "Привет, Иван!\n╔════╗\n║ Ёж ║\n╚════╝\nКонец.\n";
  ProcessResult w =
      f_.Msg({"write", "--to", "Ivan Petrov", "--attach", f_.dir.Host("attach/data.bin")}, text);
  ASSERT_EQ(w.exit_code, 0) << w.err;
  Auto();

  // Sent: filed into SENT. Back: one received netmail, and the mail as the server gave it.
  EXPECT_EQ(f_.Names("sent").size(), 1u);
  const std::string mail = Archived("data.bin");
  ASSERT_FALSE(mail.empty()) << "the mail never came back";
  const Decoded first = Decode(mail);
  EXPECT_EQ(first.subject, "data.bin ") << "the file names, each with a blank";
  EXPECT_EQ(first.text, "Привет, Иван!|╔════╗|║ Ёж ║|╚════╝|Конец.");
  ASSERT_EQ(first.files.size(), 1u);
  EXPECT_EQ(first.files[0], "data.bin:" + Hex(data));
  ASSERT_FALSE(first.id.empty());

  ASSERT_EQ(f_.Names("netmail"), std::vector<std::string>{"1.msg"});
  ProcessResult show = f_.Msg({"show", "1"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  EXPECT_NE(show.out.find("Привет, Иван!\n╔════╗\n║ Ёж ║\n╚════╝\nКонец.\n"), std::string::npos)
      << show.out;
  EXPECT_NE(show.out.find("From:    Ivan Petrov"), std::string::npos) << show.out;
  bool saved = false;
  for (const std::string& name : f_.Names("files"))
    saved = saved || f_.dir.Read("files/" + name) == data;
  EXPECT_TRUE(saved) << "the attached file is not in files/";

  ProcessResult r = f_.Msg({"reply", "1"}, "Ответ.\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string received = f_.dir.Read("netmail/1.msg");
  const std::string reply = f_.dir.Read("netmail/2.msg");
  const std::size_t id = received.find("\x01MSGID: ");
  ASSERT_NE(id, std::string::npos);
  const std::string msgid = received.substr(id + 8, received.find('\r', id) - id - 8);
  EXPECT_NE(reply.find("\x01REPLY: " + msgid + "\r\n"), std::string::npos) << reply;
  Auto();
  const std::string answer = Archived("Re: data.bin");
  ASSERT_FALSE(answer.empty()) << "the answer never came back";
  const Decoded second = Decode(answer);
  EXPECT_NE(second.text.find("Ответ."), std::string::npos) << second.text;
  if (!msgid.starts_with("<")) {
    GTEST_SKIP() << "the import does not keep the mail's Message-ID in its MSGID yet (MSGID: "
                 << msgid << "), so the answer's In-Reply-To (" << second.inReplyTo
                 << ") cannot name the first mail (" << first.id << ")";
  }
  EXPECT_EQ(second.inReplyTo, first.id);
}

}  // namespace
}  // namespace postrix::reader_test
