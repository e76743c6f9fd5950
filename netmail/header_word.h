// RFC 2047 encoded words in mail headers, the character sets of header texts, and DOS file
// names made from decoded attachment names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textui/program.h"

namespace postrix {

class InMemoryCalls;  // netmail/tool_calls.h

// Modes of HeaderWord.
enum HeaderWordMode : int {
  kHeaderDecodeRaw = -1,  // decode, no character-set conversion
  kHeaderDecode = 1,      // decode and convert to code page 866
  kHeaderFileName = 2,    // as 1, then make an upper-case 8.3 file name
  kHeaderDecodeName = 3,  // the same as 1
  kHeaderEncode = 4,      // encode a text with bytes above 127 as one base64 word
};

// Encodes or decodes a header text through the conversion tools and the one-line work file
// WorkFolder + "subject.tmp" (deleted first in every mode; the tools' console output goes to
// WorkFolder + "mime64.tmp").
//
// Encoding gives words "=?koi8-r?B?" (or "=?windows-1251?B?" when WorkFolder + "dos_koi.old"
// exists) + the base64 of the converted text + "?=", as many as RFC 2047's 75 characters a
// word need (HeaderWords), or the text unchanged when it has no byte above 127 or the tools
// leave no work file.
//
// Decoding cuts the text into plain text and encoded words (=?charset?B?...?= or ?Q?, the
// letter in either case, "_" in a Q word a blank), decodes each word by its own form through
// the base64 or the quoted-printable tool, and converts it from its own charset: none for
// "cp866", "ascii" or "unknown", koi8-r for "koi" and by default, windows-1251 for "1251",
// UTF-8 for "utf-8" or "utf8" (any case; in UTF-8 by Utf8ToCp866, without tools). Blanks
// between two words vanish, and adjacent words of one charset are decoded as one run of bytes;
// plain text around them stays (ASCII as it is; 8-bit text from UTF-8 when it is well-formed
// UTF-8, else from the set the whole text names). A text without words is converted as a whole
// the same way, so a plain subject is read as koi8-r unless it names another set. Mode -1
// converts nothing, mode 2 makes ShortFileName of the whole decoded text. Only the first line
// of each decoded piece is kept; the result ends with one blank. An empty work file after a
// converter fails (62).
std::string HeaderWord(Program& p, std::string_view text, int mode);

// The longest encoded word (RFC 2047) and the longest header line we write (RFC 5322).
inline constexpr std::size_t kMaxEncodedWord = 75;
inline constexpr std::size_t kMaxHeaderLine = 78;

// A text in a mail character set: the set's name as a mail names it, and the bytes.
struct MailCharsetText {
  std::string charset;  // "koi8-r", "windows-1251", "utf-8"
  std::string bytes;
};

// A code page 866 text in the mail character set (koi8-r, or windows-1251 when WorkFolder +
// "dos_koi.old" exists), through the converter and the base64 tool on WorkFolder +
// "subject.tmp" as encoding does it; nothing when the tools leave no work file. `windows`,
// when given, is what the caller found of "dos_koi.old" (looked at once for many texts);
// `calls`, when given, what it learnt of the tools for the texts before (see InMemoryCalls).
std::optional<MailCharsetText> ToMailCharset(Program& p, std::string_view text,
                                             std::optional<bool> windows = std::nullopt,
                                             InMemoryCalls* calls = nullptr);

// The base64 encoded words of `bytes` in `charset`: each at most kMaxEncodedWord characters,
// the first at most `firstRoom` (when that holds a letter at all), cut only between
// characters: between bytes in a one-byte set, never inside a UTF-8 sequence in "utf-8". With
// `atBlanks` a word ends after the last blank of the text that it holds, where it holds one:
// for display names, which some readers (Python's email before 3.13) show with a blank added
// between two words.
std::vector<std::string> EncodedWords(std::string_view bytes, std::string_view charset,
                                      std::size_t firstRoom = kMaxEncodedWord,
                                      bool atBlanks = false);
// The same words in one text, one blank between two.
std::string JoinedEncodedWords(std::string_view bytes, std::string_view charset,
                               std::size_t firstRoom = kMaxEncodedWord, bool atBlanks = false);

// Encoding as HeaderWord's mode 4 does it, the first word at most `firstRoom` characters: the
// words separated by one blank (which a reader drops between two words), the text unchanged
// when it has no byte above 127 or the tools leave no work file. `windows` and `calls` as for
// ToMailCharset.
std::string HeaderWords(Program& p, std::string_view text, std::size_t firstRoom,
                        bool atBlanks = false, std::optional<bool> windows = std::nullopt,
                        InMemoryCalls* calls = nullptr);

// A header line folded for mail: cut before blanks into lines of at most kMaxHeaderLine
// characters, each later line beginning with the blank it was cut before, so that unfolding
// gives the line back. A word longer than a line stays whole on a line of its own length.
std::vector<std::string> FoldHeaderLine(std::string_view line);
// The length of the first line FoldHeaderLine cuts from `line`; line.size() when it stays whole.
std::size_t HeaderFold(std::string_view line);

// Transliteration of the 32 upper-case code page 866 letters А..Я (bytes 0x80..0x9F).
inline constexpr std::string_view TranslitTable = "ABVGDEJZIIKLMNOPRSTUFHCCSS`I`EUJ";

// The character-set state a header text or a charset name gives: 0 none (code page 866),
// 1 koi8-r, 2 windows-1251, 3 UTF-8; the later test in that order wins.
int HeaderCharset(std::string_view text);

// The file-name step of mode 2: dots except within the last five characters become "_", the
// name is cut to 8 characters (plus "." and 3), upper-cased with the code page 866 letters,
// Cyrillic capitals transliterated, other bytes above 127, later dots and characters DOS
// refuses made "_"; a lone "." (the folder itself) becomes "_".
std::string ShortFileName(std::string name);

}  // namespace postrix
