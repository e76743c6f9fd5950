// Decoding a header line of thousands of short encoded words. Target: a 72 KB line takes less than
// 64 MiB above the start (keeping every tail as a copy once took some 280 MB).
#include <string>

#include "bench/bench.h"
#include "netmail/header_word.h"
#include "testkit/test_program.h"

int main() {
  postrix::testkit::TestProgram t;
  t.dir.MakeDir("work");
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "=?a?B?QQ?= ";
  const long before = postrix::bench::PeakMemoryKiB();
  const std::string result = postrix::HeaderWord(t.p, text, postrix::kHeaderDecode);
  const long used = postrix::bench::PeakMemoryKiB() - before;
  if (result.size() != 8000u * 4 + 1) return 2;  // "QQ==" each, no tool acted out
  return postrix::bench::Report("header words, 8000 words in one line", used / 1024.0, 64.0, "MiB");
}
