// `postrix init` at a terminal, as a user runs it: the questions answered by typing, a wrong
// answer asked again, the mailbox setup offered and declined, the next steps shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/temp_dir.h"
#include "tmux_harness.h"

namespace postrix {
namespace {

namespace fs = std::filesystem;
using e2e::TmuxOptions;
using e2e::TmuxSession;

TEST(InitAtATerminal, AsksOffersTheMailboxSetupAndSaysWhatNext) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  testkit::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "point";
  TmuxOptions o;
  o.command = {std::string(POSTRIX_BIN_DIR) + "/postrix", "init", dir.string()};
  o.width = 100;
  o.height = 40;
  o.env = {{"HOME", tmp.path()}};  // no GoldED configuration to offer
  TmuxSession tmux(o);
  ASSERT_TRUE(tmux.WaitForText("GoldED configuration to use (empty: none"));
  tmux.TypeLine("");
  ASSERT_TRUE(tmux.WaitForText("Your name: "));
  tmux.TypeLine("Иван Петров");
  ASSERT_TRUE(tmux.WaitForText("Your FidoNet address (zone:net/node.point): "));
  tmux.TypeLine("2:5020");
  ASSERT_TRUE(tmux.WaitForText("the FidoNet address is not zone:net/node.point"));
  tmux.TypeLine("2:5020/4441.12");
  ASSERT_TRUE(tmux.WaitForText("Your e-mail address: "));
  tmux.TypeLine("ivan.petrov@example.org");
  ASSERT_TRUE(tmux.WaitForText("Set up the mailbox now with nmsetup.exe? [Y/n]"));
  tmux.TypeLine("n");
  ASSERT_TRUE(tmux.WaitForText("Then: cd '" + dir.string() + "' && "));
  EXPECT_TRUE(tmux.Capture().Contains("Next, the mailbox: cd '" + dir.string() + "/nmail'"));
  EXPECT_TRUE(tmux.Capture().Contains("GoldED's USERNAME: Иван Петров"));

  std::ifstream cfg(dir / "golded/golded.cfg", std::ios::binary);
  std::ostringstream text;
  text << cfg.rdbuf();
  EXPECT_NE(text.str().find("ADDRESS 2:5020/4441.12\r\n"), std::string::npos) << text.str();
  EXPECT_TRUE(fs::is_regular_file(dir / "nmail/nmsetup.exe"));
}

}  // namespace
}  // namespace postrix
