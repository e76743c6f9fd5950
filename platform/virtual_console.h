// A console for tests: keys come from a script, cells and beeps are read back.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"

namespace postrix {

// Thrown when the program asks for a key the script does not have: the test fails instead of
// hanging.
class ScriptExhausted : public std::logic_error {
 public:
  ScriptExhausted() : std::logic_error("the key script has no more keys") {}
};

class VirtualConsole : public Console {
 public:
  // Scripted keys are delivered one at a time, as if typed after the program asked; they are
  // not lost to DiscardKeys. Keys given to TypeAhead are already waiting and are discarded.
  void PushKey(Key key) { script_.push_back({key, false}); }
  void PushChar(char c) { PushKey(Key{static_cast<std::uint8_t>(c), 0, false}); }
  void PushChars(std::string_view text);
  void PushScan(int scan, bool shift = false) {
    PushKey(Key{0, static_cast<std::uint8_t>(scan), shift});
  }
  void TypeAhead(Key key) { script_.push_front({key, true}); }
  // Text pasted with the terminal's bracketed paste (code page 866): each byte a pasted key,
  // CR, LF and CR LF a pasted Enter, as the terminal backend decodes them.
  void Paste(std::string_view text);
  std::size_t KeysLeft() const { return script_.size(); }

  // When set, an exhausted script answers this key forever instead of failing.
  void SetFallbackKey(Key key) {
    fallback_ = key;
    has_fallback_ = true;
  }
  // A console without a terminal (as under cron): Interactive() is false.
  void SetInteractive(bool on) { interactive_ = on; }

  void Beep() override { ++beeps_; }
  bool KeyWaiting() override;
  Key ReadKeyRaw() override;
  bool ShiftDown() const override { return shift_; }
  void DiscardKeys(bool keep_pasted = false) override;
  bool WaitForKey(int ms) override;
  void HandOver() override { ++handovers_; }
  bool Interactive() const override { return interactive_; }
  void Notice(std::string_view line) override { notices_.emplace_back(line); }
  const std::vector<std::string>& notices() const { return notices_; }

  int beeps() const { return beeps_; }
  int handovers() const { return handovers_; }
  // Teletype output as plain text, as written.
  const std::string& teletype() const { return teletype_; }

  // Row text (80 bytes, code page 866) and attributes as two hex digits per cell.
  std::string RowText(int row) const;
  std::string RowAttrs(int row) const;
  // Text of columns c1..c2 of a row.
  std::string Text(int row, int c1, int c2) const;
  // Rows r1..r2, columns c1..c2 as lines of text joined by '\n'.
  std::string Picture(int r1, int c1, int r2, int c2) const;
  // The same rectangle as attribute letters: each distinct attribute is shown by the letter
  // `legend` maps it to; attributes not in the legend show as '?'.
  std::string AttrPicture(int r1, int c1, int r2, int c2, const std::string& legend) const;
  // Whole screen as text, for failure messages.
  std::string Dump() const;

 protected:
  void OnTeletype(std::string_view text) override { teletype_.append(text); }

 private:
  struct Scripted {
    Key key;
    bool typed_ahead;
  };
  std::deque<Scripted> script_;
  Key fallback_{};
  bool has_fallback_ = false;
  bool shift_ = false;
  bool interactive_ = true;
  int beeps_ = 0;
  int handovers_ = 0;
  std::string teletype_;
  std::vector<std::string> notices_;
};

}  // namespace postrix
