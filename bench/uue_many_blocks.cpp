// uue on one file of many blocks that all carry the same name: each block gets a free name of
// its own. Target: 3000 blocks in under 2 seconds (the name search once read the folder for
// every candidate name, which took minutes).
#include <filesystem>
#include <string>

#include "bench/bench.h"
#include "testkit/temp_dir.h"
#include "tools/tools.h"

int main() {
  postrix::testkit::TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n";
  const auto start = std::chrono::steady_clock::now();
  const auto written =
      postrix::tools::ExtractUuencoded(text, dir.path(), postrix::tools::HostToolFiles());
  const double seconds = postrix::bench::SecondsSince(start);
  if (written.size() != 3000) return 2;
  return postrix::bench::Report("uue, 3000 blocks of one name", seconds, 2.0, "s");
}
