// The editor and the viewer on a 131072-byte file (the largest they load): the time per key and
// the bytes a terminal is sent per key, for each kind of key. The console renders the screen
// as the terminal backend does whenever the program waits for a key (a diff of the cells,
// terminal_render.h), and counts those bytes. Goals: a cursor move under 100 bytes, a page
// under 4 KB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "editor/editor.h"
#include "platform/terminal_render.h"
#include "platform/virtual_console.h"
#include "testkit/test_program.h"
#include "tests/textui/key_script.h"
#include "textui/keys.h"
#include "viewer/viewer.h"

namespace postrix::bench {
namespace {

// A scripted console that sends its screen to a counter, as TerminalConsole sends it to the
// terminal, each time the program shows it or waits for a key; it notes the bytes sent and the
// time at every key read.
class MeteredConsole : public VirtualConsole {
 public:
  Key ReadKeyRaw() override {
    Send();
    reads.push_back({sent, std::chrono::steady_clock::now()});
    return VirtualConsole::ReadKeyRaw();
  }
  bool KeyWaiting() override {
    Send();
    return VirtualConsole::KeyWaiting();
  }
  bool WaitForKey(int ms) override {
    Send();
    return VirtualConsole::WaitForKey(ms);
  }
  void Present() override { Send(); }

  struct Read {
    std::size_t sent;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Read> reads;
  std::size_t sent = 0;

 private:
  void Send() {
    std::string out;
    if (!shown_.cells_known) out = "\x1b[0m\x1b[2J";
    ScreenFrame frame{&Cells(), CursorRow(), CursorCol(), CursorVisible(), GetCursorShape()};
    out += RenderFrame(shown_, frame);
    sent += out.size();
  }
  ShownScreen shown_;
};

// Russian text in code page 866 (the letters of the alphabet; other characters as given).
std::string Cp866(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= u'А' && c <= u'п') {
      out += static_cast<char>(0x80 + (c - u'А'));
    } else if (c >= u'р' && c <= u'я') {
      out += static_cast<char>(0xE0 + (c - u'р'));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A configuration-like text of exactly 131072 bytes: comments, section headers and settings,
// partly in Russian (code page 866), lines of 20 to 78 characters.
std::string BigFile() {
  std::string text;
  for (int n = 1; text.size() < 131072; ++n) {
    std::string line;
    if (n % 50 == 1) {
      line = "; === Section " + std::to_string(n / 50 + 1) + " ===";
    } else if (n % 7 == 0) {
      line =
          Cp866(u"; Строка ") + std::to_string(n) + Cp866(u": настройка узла и пойнта, \"пример\"");
    } else {
      line = "Setting" + std::to_string(n) + " = 2:5020/" + std::to_string(n % 9000) +
             std::string(static_cast<std::size_t>(n % 40), 'x');
    }
    text += line + "\r\n";
  }
  text.resize(131072 - 2);
  return text + "\r\n";
}

// A kind of key and its keys: a key code (textui/keys.h), or a typed character as its negative.
struct KeyRun {
  const char* kind;
  std::vector<int> keys;
};

void Press(VirtualConsole& console, int key) {
  if (key < 0) {
    console.PushChar(static_cast<char>(-key));
  } else {
    testkit::Press(console, key);
  }
}

struct Figures {
  double seconds = 0;
  std::size_t max_bytes = 0;
  std::size_t total_bytes = 0;
  int keys = 0;
};

// Presses every run's keys after `lead_in` (not measured) and answers the figures per kind.
// Key i's bytes and time are those from its read to the next read.
std::map<std::string, Figures> Measure(const std::vector<int>& lead_in,
                                       const std::vector<KeyRun>& runs,
                                       const std::vector<int>& lead_out, bool editor,
                                       long& peak_kib, double& load_seconds) {
  testkit::TempDir dir;
  MeteredConsole console;
  FileSystem fs{dir.path()};
  testkit::RecordingRunner runner{fs};
  FakeClock clock{};
  Environment env{{}};
  Program p{console, fs, runner, clock, env};
  dir.Write("big.cfg", BigFile());
  LineBuffer lines;
  SectionList sections;
  const auto load_start = std::chrono::steady_clock::now();
  if (LoadVC(p, "big.cfg", lines, sections) != -1) {
    std::fprintf(stderr, "bench: the 131072-byte file did not load\n");
    std::exit(2);
  }
  load_seconds = SecondsSince(load_start);
  std::vector<const char*> kinds;
  for (int k : lead_in) {
    Press(console, k);
    kinds.push_back(nullptr);
  }
  for (const KeyRun& run : runs) {
    for (int k : run.keys) {
      Press(console, k);
      kinds.push_back(run.kind);
    }
  }
  for (int k : lead_out) Press(console, k);
  if (editor) {
    EditVC(p, "big.cfg", lines, sections);
  } else {
    ViewVC(p, "big.cfg", lines);
  }
  peak_kib = PeakMemoryKiB();
  std::map<std::string, Figures> figures;
  for (std::size_t i = 0; i < kinds.size() && i + 1 < console.reads.size(); ++i) {
    if (kinds[i] == nullptr) continue;
    Figures& f = figures[kinds[i]];
    const std::size_t bytes = console.reads[i + 1].sent - console.reads[i].sent;
    f.seconds +=
        std::chrono::duration<double>(console.reads[i + 1].at - console.reads[i].at).count();
    f.max_bytes = std::max(f.max_bytes, bytes);
    f.total_bytes += bytes;
    ++f.keys;
  }
  return figures;
}

std::vector<int> Repeat(std::initializer_list<std::pair<int, int>> keys_and_counts) {
  std::vector<int> out;
  for (const auto& [key, count] : keys_and_counts) out.insert(out.end(), count, key);
  return out;
}

void PrintRows(const std::string& program, const std::map<std::string, Figures>& figures,
               long peak_kib, const std::map<std::string, std::size_t>& goals) {
  for (const auto& [kind, f] : figures) {
    Row row;
    row.workload = program + ", 131072-byte file, " + kind;
    row.seconds_per_item = f.keys > 0 ? f.seconds / f.keys : 0;
    row.peak_kib = peak_kib;
    char note[160];
    std::snprintf(note, sizeof note,
                  "%d keys; to the terminal %zu B per key on average, %zu B at most", f.keys,
                  f.keys > 0 ? f.total_bytes / static_cast<std::size_t>(f.keys) : 0, f.max_bytes);
    row.note = note;
    if (const auto goal = goals.find(kind); goal != goals.end()) {
      row.note += " (goal < " + std::to_string(goal->second) +
                  " B: " + (f.max_bytes < goal->second ? "ok" : "OVER") + ")";
    }
    Print(row);
  }
}

}  // namespace
}  // namespace postrix::bench

int main() {
  using namespace postrix;
  using namespace postrix::bench;
  const std::map<std::string, std::size_t> goals = {{"cursor moves", 100}, {"pages", 4096}};

  // The editor opens on its section list (the file has sections); Esc closes it. The cursor
  // moves stay inside the window (23 text rows), the line scrolls go past its bottom, the
  // typing inserts into a line, and leaving answers "Don't save".
  long peak = 0;
  double load_seconds = 0;
  std::vector<KeyRun> editor_runs;
  for (int round = 0; round < 20; ++round) {
    editor_runs.push_back({"cursor moves", Repeat({{kKeyDown, 10},
                                                   {kKeyRight, 30},
                                                   {kKeyUp, 10},
                                                   {kKeyLeft, 30},
                                                   {kKeyEnd, 1},
                                                   {kKeyHome, 1}})});
  }
  editor_runs.push_back({"pages", Repeat({{kKeyPgDn, 80}, {kKeyPgUp, 80}})});
  editor_runs.push_back({"cursor moves", Repeat({{kKeyDown, 22}})});
  editor_runs.push_back({"line scrolls", Repeat({{kKeyDown, 400}})});
  editor_runs.push_back({"typing", Repeat({{-'a', 40}, {kKeyBackspace, 40}, {-'b', 40}})});
  const auto editor = Measure({kKeyEsc, kKeyCtrlHome}, editor_runs, {kKeyEsc, kKeyRight, kKeyEnter},
                              true, peak, load_seconds);
  Row load;
  load.workload = "loading a 131072-byte file for the editor";
  load.seconds_per_item = load_seconds;
  load.peak_kib = peak;
  load.note = "per load";
  Print(load);
  PrintRows("editor", editor, peak, goals);

  std::vector<KeyRun> viewer_runs;
  viewer_runs.push_back({"line scrolls", Repeat({{kKeyDown, 500}, {kKeyUp, 500}})});
  viewer_runs.push_back({"pages", Repeat({{kKeyPgDn, 85}, {kKeyPgUp, 85}})});
  viewer_runs.push_back({"ends of the text", Repeat({{kKeyEnd, 1}, {kKeyHome, 1}})});
  const auto viewer = Measure({kKeyHome}, viewer_runs, {kKeyEsc}, false, peak, load_seconds);
  PrintRows("viewer", viewer, peak, goals);
  return 0;
}
