#include "platform/key_decoder.h"

#include <string>
#include <unordered_map>

#include "platform/cp866.h"

namespace postrix {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kPasteStartSequence = "\x1b[200~";
constexpr std::string_view kPasteEndSequence = "\x1b[201~";

// The BIOS codes of one key: plain, with Shift, with Ctrl, with Alt. Shift leaves most keys'
// codes alone (the BIOS reports Shift in its state byte), but not the function keys'.
struct KeyCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr KeyCodes FunctionKey(int n) {  // F1..F10
  return {static_cast<std::uint8_t>(kScanF1 + n - 1),
          static_cast<std::uint8_t>(kScanShiftF1 + n - 1),
          static_cast<std::uint8_t>(kScanCtrlF1 + n - 1),
          static_cast<std::uint8_t>(kScanAltF1 + n - 1)};
}

constexpr KeyCodes kHome{kScanHome, kScanHome, kScanCtrlHome, 151};
constexpr KeyCodes kUp{kScanUp, kScanUp, 141, 152};
constexpr KeyCodes kPgUp{kScanPgUp, kScanPgUp, kScanCtrlPgUp, 153};
constexpr KeyCodes kLeft{kScanLeft, kScanLeft, kScanCtrlLeft, 155};
constexpr KeyCodes kRight{kScanRight, kScanRight, kScanCtrlRight, 157};
constexpr KeyCodes kEnd{kScanEnd, kScanEnd, kScanCtrlEnd, 159};
constexpr KeyCodes kDown{kScanDown, kScanDown, 145, 160};
constexpr KeyCodes kPgDn{kScanPgDn, kScanPgDn, kScanCtrlPgDn, 161};
constexpr KeyCodes kIns{kScanIns, kScanIns, 146, 162};
constexpr KeyCodes kDel{kScanDel, kScanDel, 147, 163};
constexpr KeyCodes kF11{kScanF11, 135, 137, 139};
constexpr KeyCodes kF12{kScanF12, 136, 138, 140};

// Modifier bits as in the xterm parameter minus 1.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

Key WithModifiers(const KeyCodes& k, int mods) {
  std::uint8_t scan = (mods & kAlt)     ? k.alt
                      : (mods & kCtrl)  ? k.ctrl
                      : (mods & kShift) ? k.shift
                                        : k.plain;
  return Key{0, scan, (mods & kShift) != 0};
}

using SequenceTable = std::unordered_map<std::string, Key>;

// ESC [ n ~ and its modified forms: xterm's ESC [ n ; m ~ and rxvt's ESC [ n ^ (Ctrl),
// ESC [ n $ (Shift) and ESC [ n @ (Ctrl+Shift).
void AddTildeKey(SequenceTable& t, int n, const KeyCodes& k) {
  const std::string csi = std::string{kEsc, '['} + std::to_string(n);
  t[csi + "~"] = WithModifiers(k, 0);
  for (int mods = 1; mods <= 7; ++mods)
    t[csi + ";" + std::to_string(1 + mods) + "~"] = WithModifiers(k, mods);
  t[csi + "^"] = WithModifiers(k, kCtrl);
  t[csi + "$"] = WithModifiers(k, kShift);
  t[csi + "@"] = WithModifiers(k, kCtrl | kShift);
}

// Keys ending in a letter: ESC [ X and ESC O X (normal and application cursor mode), xterm's
// ESC [ 1 ; m X and the older ESC O m X.
void AddLetterKey(SequenceTable& t, char final, const KeyCodes& k, bool csi_plain) {
  const std::string csi{kEsc, '['};
  const std::string ss3{kEsc, 'O'};
  if (csi_plain) t[csi + final] = WithModifiers(k, 0);
  t[ss3 + final] = WithModifiers(k, 0);
  for (int mods = 1; mods <= 7; ++mods) {
    const std::string m = std::to_string(1 + mods);
    t[csi + "1;" + m + final] = WithModifiers(k, mods);
    t[ss3 + m + final] = WithModifiers(k, mods);
  }
}

SequenceTable MakeTable() {
  SequenceTable t;
  // Home and End: 1 and 4 (VT220, Linux console, screen, tmux), 7 and 8 (rxvt).
  AddTildeKey(t, 1, kHome);
  AddTildeKey(t, 7, kHome);
  AddTildeKey(t, 4, kEnd);
  AddTildeKey(t, 8, kEnd);
  AddTildeKey(t, 2, kIns);
  AddTildeKey(t, 3, kDel);
  AddTildeKey(t, 5, kPgUp);
  AddTildeKey(t, 6, kPgDn);
  // F1..F5 as 11..15 (rxvt, VT220), F6..F10 as 17..21 (everyone), F11, F12 as 23, 24.
  const int fkey_numbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21};
  for (int i = 0; i < 10; ++i) AddTildeKey(t, fkey_numbers[i], FunctionKey(i + 1));
  AddTildeKey(t, 23, kF11);
  AddTildeKey(t, 24, kF12);

  AddLetterKey(t, 'A', kUp, true);
  AddLetterKey(t, 'B', kDown, true);
  AddLetterKey(t, 'C', kRight, true);
  AddLetterKey(t, 'D', kLeft, true);
  AddLetterKey(t, 'H', kHome, true);
  AddLetterKey(t, 'F', kEnd, true);
  // F1..F4: ESC O P..S (xterm, screen, tmux), modified ESC [ 1 ; m P..S.
  for (int i = 0; i < 4; ++i)
    AddLetterKey(t, static_cast<char>('P' + i), FunctionKey(i + 1), false);

  // The Linux console's F1..F5.
  for (int i = 0; i < 5; ++i)
    t[std::string{kEsc, '[', '[', static_cast<char>('A' + i)}] =
        WithModifiers(FunctionKey(i + 1), 0);
  // rxvt: Shift+arrows ESC [ a..d, Ctrl+arrows ESC O a..d.
  const KeyCodes* arrows[] = {&kUp, &kDown, &kRight, &kLeft};
  for (int i = 0; i < 4; ++i) {
    t[std::string{kEsc, '[', static_cast<char>('a' + i)}] = WithModifiers(*arrows[i], kShift);
    t[std::string{kEsc, 'O', static_cast<char>('a' + i)}] = WithModifiers(*arrows[i], kCtrl);
  }
  // Shift+Tab (back tab): the BIOS gives scan 15.
  t[std::string{kEsc, '[', 'Z'}] = Key{0, kScanBackTab, true};
  return t;
}

const SequenceTable& Table() {
  static const SequenceTable table = MakeTable();
  return table;
}

DecodeResult KeyOf(Key key, std::size_t consumed) {
  return {DecodeResult::kKey, key, consumed};
}
DecodeResult Skip(std::size_t consumed) {
  return {DecodeResult::kSkip, {}, consumed};
}
DecodeResult NeedMore() {
  return {};
}

// Pre: pending[start] begins a UTF-8 sequence (a byte from 0x80). Answers the character's
// code page 866 byte as a key, or Skip for what code page 866 lacks and for malformed bytes.
DecodeResult DecodeUtf8(std::string_view pending, std::size_t start, bool timed_out) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(pending[i]); };
  const std::uint8_t lead = byte(start);
  std::size_t length;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    return Skip(start + 1);
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (start + k >= pending.size()) return timed_out ? Skip(pending.size()) : NeedMore();
    if ((byte(start + k) & 0xC0) != 0x80) return Skip(start + k);
    cp = (cp << 6) | (byte(start + k) & 0x3F);
  }
  const std::size_t end = start + length;
  const char32_t min_for_length = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (cp < min_for_length || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Skip(end);
  if (start > 0) return Skip(end);  // Alt with a character
  auto b = Cp866FromUnicode(cp);
  if (!b) return Skip(end);
  return KeyOf(Key{*b, 0, false}, end);
}

// Pre: pending begins with ESC and the introducer ('[' or 'O') at pending[start + 1]. Finds
// the end of the control sequence and looks it up.
DecodeResult DecodeSequence(std::string_view pending, std::size_t start, bool timed_out) {
  constexpr std::size_t kMaxLength = 32;  // longer is garbage, not a key
  const bool csi = pending[start + 1] == '[';
  std::size_t j = start + 2;
  if (csi && j < pending.size() && pending[j] == '[') {
    ++j;  // the Linux console's ESC [ [ letter
  }
  for (; j < pending.size() && j - start < kMaxLength; ++j) {
    const auto c = static_cast<std::uint8_t>(pending[j]);
    if (c >= 0x30 && c <= 0x3F) continue;      // parameter bytes
    if (c == '$' && csi) break;                // rxvt's Shift forms end in '$'
    if (c >= 0x20 && c <= 0x2F) continue;      // intermediate bytes
    if (c < 0x40 || c > 0x7E) return Skip(j);  // cut off by another key: drop the fragment
    break;
  }
  if (j - start >= kMaxLength) return Skip(j);
  if (j >= pending.size()) return timed_out ? Skip(pending.size()) : NeedMore();
  const std::size_t end = j + 1;
  if (start > 0) return Skip(end);  // Alt with an extended key: none is used
  if (pending.substr(0, end) == kPasteStartSequence) return {DecodeResult::kPasteStart, {}, end};
  auto it = Table().find(std::string(pending.substr(0, end)));
  if (it == Table().end()) return Skip(end);
  return KeyOf(it->second, end);
}

Key Pasted(std::uint8_t ch) {
  return Key{ch, 0, false, true};
}

}  // namespace

DecodeResult DecodePastedKey(std::string_view pending, int ms_since_first, int esc_timeout_ms) {
  if (pending.empty()) return NeedMore();
  const bool timed_out = ms_since_first >= esc_timeout_ms;
  const auto b0 = static_cast<std::uint8_t>(pending[0]);
  if (b0 == kEsc) {
    const std::string_view head = pending.substr(0, kPasteEndSequence.size());
    if (head == kPasteEndSequence) return {DecodeResult::kPasteEnd, {}, head.size()};
    if (kPasteEndSequence.starts_with(head) && !timed_out) return NeedMore();
    // A control sequence in the text is dropped whole: ESC [, parameters, the final byte.
    if (pending.size() > 1 && pending[1] == '[') {
      for (std::size_t j = 2; j < pending.size(); ++j) {
        const auto c = static_cast<std::uint8_t>(pending[j]);
        if (c >= 0x40 && c <= 0x7E) return Skip(j + 1);
        if (c < 0x20 || c > 0x3F) return Skip(j);
      }
      return timed_out ? Skip(pending.size()) : NeedMore();
    }
    return Skip(1);  // a lone escape byte in the text
  }
  if (b0 >= 0x80) {
    DecodeResult r = DecodeUtf8(pending, 0, timed_out);
    if (r.kind == DecodeResult::kKey) r.key.pasted = true;
    return r;
  }
  if (b0 == '\r') {
    if (pending.size() == 1 && !timed_out) return NeedMore();  // an LF may follow
    return KeyOf(Pasted(13), pending.size() > 1 && pending[1] == '\n' ? 2 : 1);
  }
  if (b0 == '\n') return KeyOf(Pasted(13), 1);
  if (b0 == '\t') return KeyOf(Pasted(9), 1);
  if (b0 < 0x20 || b0 == 0x7F) return Skip(1);
  return KeyOf(Pasted(b0), 1);
}

DecodeResult DecodeKey(std::string_view pending, int ms_since_first, int esc_timeout_ms) {
  if (pending.empty()) return NeedMore();
  const bool timed_out = ms_since_first >= esc_timeout_ms;
  const auto b0 = static_cast<std::uint8_t>(pending[0]);
  if (b0 != kEsc) {
    if (b0 >= 0x80) return DecodeUtf8(pending, 0, timed_out);
    switch (b0) {
      case 0x00:
        return KeyOf(Key{0, kScanCtrlAt, false}, 1);  // Ctrl+@ / Ctrl+Space, as the BIOS gives it
      case 0x08:
      case 0x7F:
        return KeyOf(Key{8, 0, false}, 1);
      default:
        return KeyOf(Key{b0, 0, false}, 1);
    }
  }
  if (pending.size() == 1) return timed_out ? KeyOf(Key{27, 0, false}, 1) : NeedMore();
  const auto b1 = static_cast<std::uint8_t>(pending[1]);
  switch (b1) {
    case '[':
    case 'O':
      return DecodeSequence(pending, 0, timed_out);
    case 0x08:
    case 0x7F:
      return KeyOf(Key{0, kScanAltBackspace, false}, 2);
    case kEsc:
      // Esc pressed twice, or rxvt's Alt with an extended key (ESC ESC [ A).
      if (pending.size() == 2) return timed_out ? KeyOf(Key{27, 0, false}, 1) : NeedMore();
      if (pending[2] == '[' || pending[2] == 'O') return DecodeSequence(pending, 1, timed_out);
      return KeyOf(Key{27, 0, false}, 1);
    default:
      // Alt with a character: the program uses none.
      if (b1 >= 0x80) return DecodeUtf8(pending, 1, timed_out);
      return Skip(2);
  }
}

}  // namespace postrix
