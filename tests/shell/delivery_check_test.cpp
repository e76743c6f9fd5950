#include "shell/delivery_check.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exchange_fixture.h"
#include "shell/configuration.h"
#include "shell/export_list_file.h"

namespace postrix {
namespace {

using testkit::ExchangeFolder;

struct DeliveryFolder : ExchangeFolder {
  DeliveryFolder() { LoadConfiguration(p); }
  // Runs the check on the rows and answers the log it wrote.
  std::string Check(const ExportList& list) {
    ExchangeLog log(p);
    CheckDelivery(p, list, log);
    log.Close();
    return dir.Exists("postrix.log") ? Log() : "";
  }
};

const ExportRow kRow57{"netmail\\57.MSG", "sent\\11.msg", "nmail\\out\\00000013.*"};
const ExportRow kRow58{"netmail\\58.MSG", "sent\\12.msg", "nmail\\out\\00000014.*"};

TEST(DeliveryCheck, SentMessageMovesIntoSentAndLosesOnlyLocal) {
  DeliveryFolder t;
  std::string original = ExchangeFolder::Message(kAttrLocal | kAttrPrivate | kAttrKillSent);
  t.dir.Write("netmail/57.msg", original);
  EXPECT_EQ(t.Check({kRow57}), "");
  EXPECT_FALSE(t.dir.Exists("netmail/57.msg"));
  std::string filed = t.dir.Read("sent/11.msg");
  ASSERT_EQ(filed.size(), original.size());
  // Byte 187 is the high byte of the attribute word, which holds Local (0x0100).
  for (std::size_t i = 0; i < filed.size(); ++i) {
    if (i == 187) {
      EXPECT_EQ(static_cast<unsigned char>(filed[i]),
                static_cast<unsigned char>(original[i]) & ~1u);
    } else {
      EXPECT_EQ(filed[i], original[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(ExchangeFolder::AttributeOf(filed), kAttrPrivate | kAttrKillSent);
}

TEST(DeliveryCheck, UndeliveredMailIsReportedAndDeletedUnlessDebug) {
  struct Case {
    const char* command_line;
    const char* ending;
    bool kept;
  };
  const Case cases[] = {
      {"CHECK", " will deleted", false},
      {"AUTO", " will deleted", false},
      {"CHECK DEBUG", " will not deleted", true},
      {"DEBUG", " will not deleted", true},
  };
  for (const Case& c : cases) {
    DeliveryFolder t;
    t.p.CommandLine = c.command_line;
    t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal));
    t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrLocal));
    for (const char* f : {"nmail/out/00000013.txt", "nmail/out/00000013.wrk",
                          "nmail/out/00000014.txt", "nmail/out/00000014.wrk"}) {
      t.dir.Write(f, "mail");
    }
    t.dir.Write("nmail/out/00000015.txt", "someone else's");
    std::string line13 = std::string("Delivery warning: 00000013.TXT") + c.ending;
    std::string line14 = std::string("Delivery warning: 00000014.TXT") + c.ending;
    EXPECT_EQ(t.Check({kRow57, kRow58}), line13 + "\r\n" + line14 + "\r\n") << c.command_line;
    EXPECT_NE(t.console.teletype().find(line13 + "\r\n" + line14 + "\r\n"), std::string::npos)
        << c.command_line;
    EXPECT_EQ(t.dir.Exists("nmail/out/00000013.txt"), c.kept) << c.command_line;
    EXPECT_EQ(t.dir.Exists("nmail/out/00000014.wrk"), c.kept) << c.command_line;
    EXPECT_TRUE(t.dir.Exists("nmail/out/00000015.txt")) << "another pattern's file";
    EXPECT_EQ(t.dir.Read("netmail/57.msg"), ExchangeFolder::Message(kAttrLocal))
        << "the message stays unchanged, to be exported again";
    EXPECT_TRUE(std::filesystem::is_empty(t.dir.Host("sent")));
  }
}

// A sent message whose filing goes wrong is neither lost nor left to go out again unreported.
TEST(DeliveryCheck, SentMessageThatCannotBeFiledNormally) {
  struct Case {
    const char* what;
    std::function<void(DeliveryFolder&)> spoil;
    const char* in_sent;  // where the message lies afterwards, relative to the folder
    bool local_cleared;   // Local cleared there
    const char* report;   // the line on screen and in the log
  };
  auto devfull = [](DeliveryFolder& t) {
    // A file that cannot be written, even by root.
    std::filesystem::remove(t.dir.Host("netmail/57.msg"));
    std::filesystem::create_symlink("/dev/full", t.dir.Host("netmail/57.msg"));
  };
  const Case cases[] = {
      {"sent path taken: filed under the next free number",
       [](DeliveryFolder& t) {
         t.dir.Write("sent/11.msg", "earlier");
         t.dir.Write("sent/30.msg", "earlier");
       },
       "sent/31.msg", true, "Delivered 57.MSG: sent\\11.msg exists, filed as sent\\31.msg\r\n"},
      {"no SENT folder: kept in NETMAIL without Local",
       [](DeliveryFolder& t) { std::filesystem::remove_all(t.dir.Host("sent")); }, "netmail/57.msg",
       true, "Delivered 57.MSG: can't move it to sent\\11.msg, kept in netmail\\57.MSG\r\n"},
      {"header cannot be written, filed in SENT", devfull, nullptr, false,
       "Delivered 57.MSG: can't clear its Local mark in sent\\11.msg\r\n"},
      {"neither moved nor rewritten: said to go out again",
       [devfull](DeliveryFolder& t) {
         devfull(t);
         std::filesystem::remove_all(t.dir.Host("sent"));
       },
       nullptr, false,
       "Delivered 57.MSG: can't move it to sent\\11.msg, kept in netmail\\57.MSG\r\n"
       "Delivered 57.MSG: can't clear its Local mark in netmail\\57.MSG, it will be sent "
       "again\r\n"},
  };
  for (const Case& c : cases) {
    DeliveryFolder t;
    t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal));
    c.spoil(t);
    std::string log = t.Check({kRow57});
    EXPECT_EQ(log, c.report) << c.what;
    EXPECT_NE(t.console.teletype().find(c.report), std::string::npos) << c.what;
    if (c.in_sent != nullptr) {
      ASSERT_TRUE(t.dir.Exists(c.in_sent)) << c.what;
      EXPECT_EQ(ExchangeFolder::AttributeOf(t.dir.Read(c.in_sent)), 0) << c.what;
    }
    if (t.dir.Exists("sent/11.msg") && c.in_sent != nullptr &&
        std::string(c.in_sent) != "sent/11.msg") {
      EXPECT_EQ(t.dir.Read("sent/11.msg"), "earlier") << c.what << ": never over a message";
    }
  }
}

// Regression: with the outbox gone or unreadable, its empty listing read as "sent", and the
// messages were filed in SENT without ever going out.
TEST(DeliveryCheck, OutboxThatCannotBeListedFilesNothing) {
  struct Case {
    const char* what;
    std::function<void(DeliveryFolder&)> spoil;
  };
  std::vector<Case> cases = {
      {"outbox removed",
       [](DeliveryFolder& t) { std::filesystem::remove_all(t.dir.Host("nmail/out")); }},
      {"outbox is a file",
       [](DeliveryFolder& t) {
         std::filesystem::remove_all(t.dir.Host("nmail/out"));
         t.dir.Write("nmail/out", "");
       }},
  };
  if (geteuid() != 0) {  // root lists any folder
    cases.push_back({"outbox unreadable", [](DeliveryFolder& t) {
                       std::filesystem::permissions(t.dir.Host("nmail/out"),
                                                    std::filesystem::perms::none);
                     }});
  }
  for (const Case& c : cases) {
    DeliveryFolder t;
    const std::string message = ExchangeFolder::Message(kAttrLocal);
    t.dir.Write("netmail/57.msg", message);
    c.spoil(t);
    std::string log = t.Check({kRow57});
    if (std::filesystem::is_directory(t.dir.Host("nmail/out"))) {
      std::filesystem::permissions(t.dir.Host("nmail/out"), std::filesystem::perms::owner_all);
    }
    EXPECT_EQ(log,
              "Delivery warning: 00000013.TXT not checked, can't read nmail\\out\\, it will "
              "be sent again\r\n")
        << c.what;
    EXPECT_EQ(t.dir.Read("netmail/57.msg"), message) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(t.dir.Host("sent"))) << c.what;
  }
}

// The check can be run again on rows it has already handled (an exchange killed in the middle
// of it): a message already in SENT only gets its Local bit cleared, a row whose message has
// gone is skipped.
TEST(DeliveryCheck, RunAgainOnRowsAlreadyFiled) {
  DeliveryFolder t;
  t.dir.Write("sent/11.msg", ExchangeFolder::Message(kAttrLocal | kAttrPrivate));
  EXPECT_EQ(t.Check({kRow57, kRow58}), "");
  EXPECT_EQ(ExchangeFolder::AttributeOf(t.dir.Read("sent/11.msg")), kAttrPrivate);
  EXPECT_FALSE(t.dir.Exists("sent/12.msg"));
}

// Regression: killed after the check had deleted the mail files of a message not sent, the
// next exchange ran the check again, found no files and filed the message as sent.
TEST(DeliveryCheck, JudgedListRunAgainNeverFilesAMessageNotSent) {
  DeliveryFolder t;
  const std::string unsent = ExchangeFolder::Message(kAttrLocal);
  t.dir.Write("netmail/57.msg", unsent);
  t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrLocal));
  t.dir.Write("nmail/out/00000013.txt", "mail");  // 57's mail is still there: not sent
  ExportList judged = JudgeDelivery(t.p, {kRow57, kRow58});
  ASSERT_EQ(judged.size(), 2u);
  EXPECT_EQ(judged[0].sentPath, "") << "not sent";
  EXPECT_EQ(judged[1].sentPath, kRow58.sentPath);

  // The list as saved, read back by the next exchange.
  SaveExportList(t.p, judged);
  ExportList saved;
  ASSERT_TRUE(LoadExportList(t.p, saved));
  for (int run = 1; run <= 2; ++run) {  // the second run: after an interruption
    t.Check(saved);
    EXPECT_EQ(t.dir.Read("netmail/57.msg"), unsent) << "run " << run;
    EXPECT_FALSE(t.dir.Exists("nmail/out/00000013.txt")) << "run " << run;
    EXPECT_EQ(ExchangeFolder::AttributeOf(t.dir.Read("sent/12.msg")), 0) << "run " << run;
    EXPECT_FALSE(t.dir.Exists("sent/11.msg")) << "run " << run;
  }
}

// The times the outbox folder is opened (each listing opens it) while `run` runs.
int OutboxOpenings(const std::string& host_folder, const std::function<void()>& run) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, host_folder.c_str(), IN_OPEN) < 0) return -1;
  run();
  int opens = 0;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & IN_OPEN) && (e->mask & IN_ISDIR) && e->len == 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  close(fd);
  return opens;
}

// Regression: the check listed the outbox once per message (twice with the judgement), so a
// backlog of N messages read a folder of 2N names about 2N times. Now the judgement and the
// check together open it once, whatever the number of rows and whether they were sent.
TEST(DeliveryCheck, OutboxIsListedOncePerCheck) {
  for (int rows : {1, 3, 200}) {
    DeliveryFolder t;
    ExportList list;
    for (int i = 1; i <= rows; ++i) {
      char pattern[32];
      std::snprintf(pattern, sizeof pattern, "nmail\\out\\%08d.*", i);
      list.push_back({"netmail\\" + std::to_string(i) + ".MSG",
                      "sent\\" + std::to_string(i) + ".msg", pattern});
      t.dir.Write("netmail/" + std::to_string(i) + ".msg", ExchangeFolder::Message(kAttrLocal));
      if (i % 2 == 0) {  // every other one not sent
        char name[32];
        std::snprintf(name, sizeof name, "nmail/out/%08d.txt", i);
        t.dir.Write(name, "mail");
      }
    }
    ExchangeLog log(t.p);
    const int opens = OutboxOpenings(t.dir.Host("nmail/out"), [&] {
      OutboxListing outbox(t.p);
      CheckDelivery(t.p, JudgeDelivery(list, outbox), log, outbox);
    });
    log.Close();
    EXPECT_EQ(opens, 1) << rows << " rows";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.dir.Host("sent")),
                            std::filesystem::directory_iterator()),
              (rows + 1) / 2)
        << "the sent ones filed";
    EXPECT_TRUE(std::filesystem::is_empty(t.dir.Host("nmail/out"))) << "the others' files deleted";
  }
}

// A mail the server refused for good left its delivery-failure notice (NNNNNNNN.REF) in its
// place: its netmail is not filed as sent but stays in NETMAIL without its Local mark, and the
// notice goes into the inbox with a paragraph naming that netmail. A notice no row knows goes
// into the inbox as it is.
TEST(DeliveryCheck, MailRefusedForGoodStaysUnmarkedAndItsNoticeNamesIt) {
  DeliveryFolder t;
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal | kAttrPrivate));
  t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrLocal));
  const std::string notice = "From: MAILER-DAEMON@localhost\r\nSubject: Undelivered\r\n\r\n552\r\n";
  t.dir.Write("nmail/out/00000013.REF", notice);
  t.dir.Write("nmail/out/00000040.REF", "Subject: earlier\r\n\r\nx\r\n");
  t.dir.Write("nmail/in/00000007.txt", "waiting for the import");

  ExchangeLog log(t.p);
  OutboxListing outbox(t.p);
  std::vector<std::string> sent = CheckDelivery(t.p, {kRow57, kRow58}, log, outbox);
  FileLeftNotices(t.p, log, outbox);
  log.Close();

  EXPECT_EQ(sent, std::vector<std::string>{"sent\\12.msg"}) << "only 58 was delivered";
  ASSERT_TRUE(t.dir.Exists("netmail/57.msg"));
  EXPECT_EQ(t.dir.Read("netmail/57.msg"), ExchangeFolder::Message(kAttrPrivate));
  EXPECT_FALSE(t.dir.Exists("sent/11.msg"));
  EXPECT_TRUE(std::filesystem::is_empty(t.dir.Host("nmail/out")));
  EXPECT_EQ(t.dir.Read("nmail/in/00000008.txt"),
            notice +
                "\r\nThe netmail this mail was made from, netmail\\57.MSG,\r\n"
                "stays in the netmail folder with its Local mark cleared, so it is\r\n"
                "not sent again: correct it and mark it for sending again.\r\n");
  EXPECT_EQ(t.dir.Read("nmail/in/00000009.txt"), "Subject: earlier\r\n\r\nx\r\n");
  EXPECT_EQ(t.Log(),
            "Refused for good: 57.MSG (00000013.TXT), see the notice in the inbox\r\n"
            "Refused for good: 00000040.REF, a notice left in the outbox, is in the inbox\r\n");
}

TEST(ExportListFile, KeptUntilRemoved) {
  DeliveryFolder t;
  ExportList none;
  EXPECT_FALSE(LoadExportList(t.p, none));
  ExportList rows = {kRow57, {"netmail\\\x8F\xE0\xA8.MSG", "sent\\12.msg", "nmail\\out\\x.*"}};
  SaveExportList(t.p, rows);
  EXPECT_FALSE(t.dir.Exists("work/export.new"));
  ExportList back;
  ASSERT_TRUE(LoadExportList(t.p, back));
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].messagePath, rows[i].messagePath);
    EXPECT_EQ(back[i].sentPath, rows[i].sentPath);
    EXPECT_EQ(back[i].mailPattern, rows[i].mailPattern);
  }
  SaveExportList(t.p, {kRow58});  // replaces the old one
  ASSERT_TRUE(LoadExportList(t.p, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].messagePath, kRow58.messagePath);
  RemoveExportList(t.p);
  EXPECT_FALSE(LoadExportList(t.p, back));
  RemoveExportList(t.p);  // none is no failure

  t.dir.Write("work/export.lst", "something else\r\nnetmail\\1.msg\r\n");
  ASSERT_TRUE(LoadExportList(t.p, back));
  EXPECT_TRUE(back.empty()) << "a file that is not a list gives no rows";
  std::vector<std::string> outbox;
  EXPECT_FALSE(LoadOutboxBeforeScan(t.p, outbox));

  // The outbox before a scan goes into the same file; each kind is only read as itself.
  SaveOutboxBeforeScan(t.p, {"00000005.TXT", "00000005.WRK"});
  ASSERT_TRUE(LoadOutboxBeforeScan(t.p, outbox));
  EXPECT_EQ(outbox, (std::vector<std::string>{"00000005.TXT", "00000005.WRK"}));
  ASSERT_TRUE(LoadExportList(t.p, back));
  EXPECT_TRUE(back.empty());
  SaveExportList(t.p, {kRow57});  // the scan's list replaces it
  EXPECT_FALSE(LoadOutboxBeforeScan(t.p, outbox));
  ASSERT_TRUE(LoadExportList(t.p, back));
  EXPECT_EQ(back.size(), 1u);
}

// A list left behind (killed before it was removed, or a disk that refused to delete it) must
// not file a message that took a listed name later: a received mail imported under it, or a
// new netmail. The exported message itself is still found, whatever its Local bit says.
TEST(ExportListFile, RowsWhoseNameNowHoldsAnotherMessageAreLeftOut) {
  DeliveryFolder t;
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal));
  t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrLocal | kAttrPrivate));
  SaveExportList(t.p, {kRow57, kRow58});
  t.dir.Write("netmail/57.msg", ExchangeFolder::Message(kAttrLocal) + "another text");
  t.dir.Write("netmail/58.msg", ExchangeFolder::Message(kAttrPrivate));
  ExportList back;
  ASSERT_TRUE(LoadExportList(t.p, back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].messagePath, kRow58.messagePath);

  // Filed before the list went: the row stays, for the Local bit in SENT.
  std::filesystem::rename(t.dir.Host("netmail/58.msg"), t.dir.Host("sent/12.msg"));
  ASSERT_TRUE(LoadExportList(t.p, back));
  EXPECT_EQ(back.size(), 1u);
}

}  // namespace
}  // namespace postrix
