// Terminal input bytes to BIOS keys. A pure function of the bytes received so far and the time
// since the first of them, so that tests feed byte strings and times and never wait.
//
// Accepted: the CSI and SS3 forms of xterm and its followers (tmux, screen, the Linux
// console), with the xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4); the Linux
// console's F1..F5 (ESC [ [ A .. E); rxvt's Home/End (ESC [ 7 ~, ESC [ 8 ~) and its Ctrl (^),
// Shift ($) and Ctrl+Shift (@) forms; UTF-8 characters that code page 866 has. The keypad is
// assumed in its normal (not application) mode, which the terminal backend never changes.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console.h"

namespace postrix {

// BIOS scan codes of the extended keys (ch == 0).
enum ScanCode : std::uint8_t {
  kScanCtrlAt = 3,
  kScanAltBackspace = 14,
  kScanBackTab = 15,  // Shift+Tab
  kScanF1 = 59,       // F1..F10 are 59..68
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
  kScanShiftF1 = 84,  // Shift+F1..F10 are 84..93, Ctrl+ 94..103, Alt+ 104..113
  kScanCtrlF1 = 94,
  kScanAltF1 = 104,
  kScanCtrlLeft = 115,
  kScanCtrlRight = 116,
  kScanCtrlEnd = 117,
  kScanCtrlPgDn = 118,
  kScanCtrlHome = 119,
  kScanCtrlPgUp = 132,
  kScanF11 = 133,
  kScanF12 = 134,
};

struct DecodeResult {
  enum Kind {
    kKey,         // `key` was read from the first `consumed` bytes
    kNeedMore,    // the bytes so far may begin a key: wait for more (or for the Esc timeout)
    kSkip,        // the first `consumed` bytes are no key this program knows: drop them
    kPasteStart,  // ESC [ 200 ~: the bytes after it are pasted text (DecodePastedKey)
    kPasteEnd,    // ESC [ 201 ~: the paste has ended
  };
  Kind kind = kNeedMore;
  Key key{};
  std::size_t consumed = 0;
};

// The default wait after a lone ESC byte before it counts as the Esc key.
inline constexpr int kDefaultEscTimeoutMs = 40;

// Decodes the first key of `pending` (bytes received and not yet decoded). `ms_since_first`
// is the time since the first of them arrived: a lone ESC, or a sequence cut short, is
// decided once it reaches `esc_timeout_ms` (a lone ESC is then Esc, a cut sequence is skipped).
//
// Backspace (0x7F or 0x08) gives ch 8 and ESC before it Alt+Backspace; CR is Enter (13), LF
// (Ctrl+J) stays 10 as on DOS; NUL (Ctrl+@, Ctrl+Space) is the BIOS's extended key 3; Alt with
// another key (ESC before it) is skipped. Bytes from 0x80 are read as UTF-8; a character that code
// page 866 lacks, or a malformed sequence, is skipped.
DecodeResult DecodeKey(std::string_view pending, int ms_since_first, int esc_timeout_ms);

// Decodes the first key of pasted text (after ESC [ 200 ~): every character as a pasted key
// (UTF-8 as code page 866, as typed), a line end (CR, LF or CR LF) as a pasted Enter, a tab as
// a pasted Tab; other control bytes and escape sequences are dropped, so pasted text never acts
// as a command; ESC [ 201 ~ is kPasteEnd.
DecodeResult DecodePastedKey(std::string_view pending, int ms_since_first, int esc_timeout_ms);

}  // namespace postrix
