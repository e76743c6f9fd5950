// The netmail folder found in a GoldED configuration, as GoldED+ users write it.
#include "setup/golded_netmail.h"

#include <gtest/gtest.h>

#include <map>

namespace postrix {
namespace {

struct Case {
  const char* what;
  std::string text;
  std::string folder;   // empty: none found
  std::string where;    // the file and line it came from
  std::string problem;  // part of the problem reported when none is found
};

TEST(GoldedNetmail, FindsTheNetmailArea) {
  const std::map<std::string, std::string> includes = {
      {"areas.cfg",
       "; areas\nAREADEF NETMAIL \"Net mail\" 0 Net Opus /var/spool/fido/netmail/ 2:5020/1.2\n"},
      {"/etc/fido/config",
       "# husky\nNetmailArea NetmailArea /var/spool/fido/msg/netmail -b Msg -d \"Netmail\"\n"},
      {"/home/ivan/fido/config", "include /home/ivan/fido/areas\n"},
      {"/home/ivan/fido/areas", "NetmailArea netmail /home/ivan/fido/netmail\n"},
      {"squish.conf", "NetmailArea netmail /fido/netmail -b Squish\n"},
      {"echo.cfg", "AREADEF SU.GENERAL \"General\" E Echo Squish /fido/su.general 2:5020/1.2\n"}};
  const Case cases[] = {
      {"GoldED+ AREADEF, description with blanks, LF line ends",
       "USERNAME Ivan\nADDRESS 2:5020/1.2\nAREADEF NETMAIL \"Net mail area\" 0 Net Opus "
       "/home/ivan/fido/netmail/ 2:5020/1.2 (Loc Pvt)\n",
       "/home/ivan/fido/netmail/", "golded.cfg line 3", ""},
      {"CR LF, keywords in any case, a relative DOS path",
       "; setup\r\nareadef NETMAIL \"Netmail\" 0 net fido ..\\netmail\\ 2:5020/1.2\r\n",
       "..\\netmail\\", "golded.cfg line 2", ""},
      {"a remark line and an echo area before it are passed over",
       ";AREADEF OLD \"x\" 0 Net Opus /old 1:1/1\nAREADEF ECHO \"e\" 0 Echo Opus /echo 1:1/1\n"
       "AREADEF N \"n\" 0 Net FTS1 /net 1:1/1\n",
       "/net", "golded.cfg line 3", ""},
      {"the older program folders' own NETMAIL line", "USERNAME Ivan\r\nNETMAIL ..\\netmail\r\n",
       "..\\netmail", "golded.cfg line 2", ""},
      {"through an INCLUDE file", "INCLUDE echo.cfg\nINCLUDE areas.cfg\n",
       "/var/spool/fido/netmail/", "areas.cfg line 2", ""},
      {"a Squish netmail base is named, not taken",
       "AREADEF NETMAIL \"Netmail\" 0 Net Squish /fido/netmail 2:5020/1.2\n", "", "",
       "golded.cfg line 1 is a Squish message base"},
      {"a fidoconfig named by AREAFILE, through its own include, -b left out",
       "AREAFILE Fidoconfig /home/ivan/fido/config\n", "/home/ivan/fido/netmail",
       "/home/ivan/fido/areas line 1", ""},
      {"AREAFILE Fidoconfig without a file: the default one",
       "USERNAME Ivan\r\nAREAFILE Fidoconfig\r\n", "/var/spool/fido/msg/netmail",
       "/etc/fido/config line 2", ""},
      {"a fidoconfig netmail area in Squish", "AREAFILE Fidoconfig squish.conf\n", "", "",
       "squish.conf line 1 is a Squish message base"},
      {"no netmail area at all", "USERNAME Ivan\nINCLUDE missing.cfg\n", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    auto read = [&](const std::string& name) -> std::optional<std::string> {
      auto it = includes.find(name);
      if (it == includes.end()) return std::nullopt;
      return it->second;
    };
    std::optional<GoldedNetmail> found =
        FindGoldedNetmail(c.text, "golded.cfg", read, problem, "/etc/fido/config");
    if (c.folder.empty()) {
      EXPECT_FALSE(found) << found->folder;
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      if (c.problem.empty()) {
        EXPECT_EQ(problem, "");
      }
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->folder, c.folder);
      EXPECT_EQ(found->where, c.where);
      EXPECT_EQ(problem, "");
    }
  }
}

TEST(GoldedNetmail, AnIncludeThatIncludesItselfEnds) {
  std::string problem;
  auto read = [](const std::string&) -> std::optional<std::string> {
    return std::string("INCLUDE self.cfg\n");
  };
  EXPECT_FALSE(FindGoldedNetmail("INCLUDE self.cfg\n", "golded.cfg", read, problem));
}

}  // namespace
}  // namespace postrix
