// The largest text the loader takes (131072 bytes, 1639 lines of up to 78 characters): loaded,
// the editor's cursor moved down through every line and back up, and the viewer paged through
// it to the end and back. For each part, the time per key and the bytes the terminal console
// would send per key: at every key read the screen is rendered as the terminal console renders
// it while it waits for a key (only the changed cells). Targets: at most 1 ms of work per key,
// and at most 4 KiB to the terminal per key (a full 80 x 25 repaint of text is about 2.5 KiB).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "editor/editor.h"
#include "platform/terminal_render.h"
#include "platform/virtual_console.h"
#include "testkit/temp_dir.h"
#include "testkit/test_program.h"
#include "textui/file_loading.h"
#include "textui/keys.h"
#include "viewer/viewer.h"

namespace {

using namespace postrix;

// Renders the screen at every key read and counts the bytes.
class MeasuringConsole : public VirtualConsole {
 public:
  Key ReadKeyRaw() override {
    ScreenFrame frame{&Cells(), CursorRow(), CursorCol(), CursorVisible(), GetCursorShape()};
    std::size_t sent = RenderFrame(shown_, frame).size();
    bytes += sent;
    per_read.push_back(sent);
    ++keys;
    return VirtualConsole::ReadKeyRaw();
  }
  void Reset() {
    bytes = 0;
    keys = 0;
    per_read.clear();
  }
  std::vector<std::size_t> per_read;  // bytes sent at each key read, the opening screen first
  std::size_t bytes = 0;
  int keys = 0;

 private:
  ShownScreen shown_;
};

struct Figures {
  double ms_per_key;
  double bytes_per_key;
};

template <typename Run>
Figures Measure(MeasuringConsole& con, Run run) {
  con.Reset();
  auto start = std::chrono::steady_clock::now();
  run();
  double seconds = bench::SecondsSince(start);
  return {seconds * 1000 / con.keys, static_cast<double>(con.bytes) / con.keys};
}

}  // namespace

int main() {
  testkit::TempDir dir;
  MeasuringConsole con;
  FileSystem fs{dir.path()};
  testkit::RecordingRunner runner{fs};
  FakeClock clock;
  Environment env{{}};
  Program p{con, fs, runner, clock, env};

  std::string text;
  for (int k = 0; text.size() + 80 <= kMaxFileBytes; ++k) {
    std::string line = "line " + std::to_string(k + 1) + " ";
    line.resize(78, static_cast<char>('a' + k % 26));
    text += line + "\r\n";
  }
  text.resize(kMaxFileBytes, 'z');
  dir.Write("big.txt", text);

  LineBuffer lines;
  SectionList sections;
  auto start = std::chrono::steady_clock::now();
  if (LoadVC(p, "big.txt", lines, sections) != -1) {
    std::printf("the file of %zu bytes did not load\n", text.size());
    return 1;
  }
  const double load_ms = bench::SecondsSince(start) * 1000;
  const int n = lines.Count();

  // Down through every line, Up back to the first, then Esc (nothing changed: no question).
  for (int k = 1; k < n; ++k) con.PushScan(kKeyDown);
  for (int k = 1; k < n; ++k) con.PushScan(kKeyUp);
  con.PushChar('\x1b');
  Figures edit = Measure(con, [&] { EditVC(p, "big.txt", lines, sections); });
  // Reads 1..22 follow the moves inside the window; read 24 on follows scrolls by one line.
  double inside = 0, scrolling = 0;
  for (int k = 1; k <= 22; ++k) inside += static_cast<double>(con.per_read[k]);
  for (int k = 24; k < n; ++k) scrolling += static_cast<double>(con.per_read[k]);
  inside /= 22;
  scrolling /= n - 24;

  // PgDn to the last page, PgUp back, then Esc.
  const int pages = (n + 21) / 22;
  for (int k = 0; k < pages; ++k) con.PushScan(kKeyPgDn);
  for (int k = 0; k < pages; ++k) con.PushScan(kKeyPgUp);
  con.PushChar('\x1b');
  Figures view = Measure(con, [&] { ViewVC(p, "big.txt", lines); });

  std::printf("loading %zu bytes (%d lines): %.2f ms\n", text.size(), n, load_ms);
  std::printf("editor, cursor down and up: %.0f bytes to the terminal per key", edit.bytes_per_key);
  std::printf(" (%.0f inside the window, %.0f when it scrolls)\n", inside, scrolling);
  std::printf("viewer, page down and up: %.0f bytes to the terminal per key\n", view.bytes_per_key);
  int status = 0;
  status |= bench::Report("editor: time per key", edit.ms_per_key, 1.0, "ms");
  status |= bench::Report("editor: bytes per key", edit.bytes_per_key, 4096, "bytes");
  status |= bench::Report("viewer: time per key", view.ms_per_key, 1.0, "ms");
  status |= bench::Report("viewer: bytes per key", view.bytes_per_key, 4096, "bytes");
  return status;
}
