// Decoding a header line of thousands of short encoded words: each word's rest is a tail of
// the line. Target: a 72 KB line takes less than 64 MiB above the start (keeping every tail
// as a copy once took some 280 MB).
#include <string>

#include "bench/bench.h"
#include "netmail/header_word.h"
#include "testkit/test_program.h"

int main() {
  postrix::testkit::TestProgram t;
  t.dir.MakeDir("work");
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "=?b?QQ?= ";
  const long before = postrix::bench::PeakMemoryKiB();
  const std::string result = postrix::HeaderWord(t.p, text, postrix::kHeaderDecode);
  const long used = postrix::bench::PeakMemoryKiB() - before;
  if (result.size() != 8000u * 5) return 2;
  return postrix::bench::Report("header words, 8000 words in one line", used / 1024.0, 64.0, "MiB");
}
