#include "incoming/mime_parts.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "incoming/failed_mail.h"
#include "netmail/header_word.h"
#include "netmail/tool_calls.h"
#include "platform/command.h"
#include "platform/error.h"
#include "textui/screen.h"
#include "tools/tools.h"

namespace postrix {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The names taken in FILES while one mail's attachments are saved: every entry of the folder
// (files, folders and links, a link to nothing too: a file written under its name would land
// where it points), looked up by name without regard to case, and the names given out since,
// in upper case as names match. Each candidate is looked up on its own, so the time a mail
// takes does not grow with the files already saved. Numbered names of one requested name are
// handed out in order, so the search for the next starts after the last one given.
//
// With `lookInFolder` false the folder is not looked at: the caller makes the file under the
// name answered, which fails with 58 when the name is taken there (the new file never replaces
// an entry, in any case), and then asks for the next name.
class FilesNames {
 public:
  FilesNames(Program& p, bool lookInFolder) : p_(p), lookInFolder_(lookInFolder) {}
  void Add(const std::string& name) { names_.insert(Upper(name)); }

  // FreeAttachmentName's rule; the name answered is taken from then on.
  std::string Free(const std::string& name) {
    std::string candidate = name;
    // A name once taken stays taken: the steps of a name go on where the last search of it
    // ended (0: from the name itself; kStepsDone: none left).
    int& from = next_code_[name];
    int code = from != 0 ? from : static_cast<unsigned char>(name.back());
    while (code != kStepsDone) {
      candidate.back() = static_cast<char>(code);
      int next = code + 1;
      if (next == 91) next = 94;
      if (next == 58 || next == 123 || next > 255) next = kStepsDone;
      // A step onto a character the name rule changes ("." to "/", "Z" to "^", a small
      // letter) would name another file than the one looked for, or a folder: passed over.
      if ((candidate == name || AttachmentFileName(candidate) == candidate) && Take(candidate)) {
        from = next;
        return candidate;
      }
      code = next;
    }
    from = kStepsDone;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) dot = name.size();
    const std::string stem = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    int& n = next_number_[name];
    for (n = std::max(n, 1); n < 100000; ++n) {
      const std::string number = "~" + std::to_string(n);
      const std::string c =
          stem.substr(0, std::min(stem.size(), 8 - number.size())) + number + extension;
      if (!IsDeviceName(c) && Take(c)) return c;
    }
    throw Failure(kErrFileExists, "no free name for " + name + " in " + p_.settings.FILES);
  }

 private:
  bool Take(const std::string& candidate) {
    if (names_.count(Upper(candidate)) != 0) return false;
    if (lookInFolder_) {
      if (folder_.empty()) folder_ = p_.fs.Resolve(p_.settings.FILES);
      if (p_.fs.ToolFileAccess().FolderHas(folder_, candidate)) {
        names_.insert(Upper(candidate));
        return false;
      }
    }
    return names_.insert(Upper(candidate)).second;
  }

  Program& p_;
  bool lookInFolder_;
  std::string folder_;  // host path, once looked up
  std::set<std::string> names_;
  static constexpr int kStepsDone = 0x100;
  std::map<std::string, int> next_code_;
  std::map<std::string, int> next_number_;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Upper(std::string(a)) == Upper(std::string(b));
}

bool IsUuEncoding(std::string_view encoding) {
  return encoding == "x-uue" || encoding == "x-uuencode" || encoding == "uuencode" ||
         encoding == "x-uu";
}

// The list entry of a saved file: its name, or its name padded to 12 + " as " + the name it
// was sent under when the two differ.
std::string Entry(const std::string& fileName, const std::string& sentCp866) {
  std::string upper = Upper(fileName);
  if (upper == sentCp866) return upper;
  std::string padded = upper;
  padded.resize(std::max<std::size_t>(12, padded.size()), ' ');
  return padded + " as " + sentCp866;
}

// The current folder for the length of one tool run, put back however the run ends.
class FolderChange {
 public:
  FolderChange(Program& p, std::string_view folder) : p_(p), home_(p.fs.CurrentDir()) {
    p.fs.ChangeDir(folder);
  }
  ~FolderChange() {
    try {
      p_.fs.ChangeDir(home_);
    } catch (const Failure&) {
      // The folder it came from went away while the tool ran: nothing to go back to.
    }
  }
  FolderChange(const FolderChange&) = delete;
  FolderChange& operator=(const FolderChange&) = delete;
  // The folder it was made in, as a host path.
  const std::string& home() const { return home_; }

 private:
  Program& p_;
  std::string home_;
};

// Our own uudecoder, found where the uue command line names it, does its work here instead of
// through the command line: the blocks are decoded from the lines in memory (no scratch file),
// and no listing of FILES is needed to learn what was written. FILES is looked up once per
// mail, each candidate name on its own, and the names found taken or written since are kept, so
// a block's cost does not grow with the files already in the folder. The names, numbering and
// entries are the ones the command line gives.
class OwnUudecoder {
 public:
  explicit OwnUudecoder(Program& p) : p_(p) {}
  OwnUudecoder(const OwnUudecoder&) = delete;
  OwnUudecoder& operator=(const OwnUudecoder&) = delete;

  // Whether the command line would run our own uudecoder in this process, and FILES is a
  // folder (else the command line runs, and fails as it does). Asked once per mail.
  bool Usable() {
    if (!asked_) {
      asked_ = true;
      try {
        const ParsedCommand cmd = ParseCommandLine(UueExtractCommand(p_, p_.fs.CurrentDir()));
        const std::string* mark =
            cmd.words.empty() ? nullptr : p_.runner.InProcessMark(cmd.words[0]);
        usable_ = mark != nullptr && *mark == tools::ToolMark("uue");
        if (usable_) {
          folder_ = p_.fs.Resolve(p_.settings.FILES);
          struct stat st {};
          usable_ = ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        // The command line's scratch file is replaced at every run and removed after it: an
        // old one goes here too.
        if (usable_ && p_.fs.Exists(p_.settings.FILES + "uue.tmp")) {
          p_.fs.Delete(p_.settings.FILES + "uue.tmp");
        }
      } catch (const Failure&) {
        usable_ = false;
      }
    }
    return usable_;
  }

  // Writes the files of the blocks in `text` (lines each ended by CR LF) into FILES; answers
  // their names, in the order in which a listing of the folder gives them (as the command
  // line's result is learnt). A file that cannot be written fails as the scratch file's
  // writing would.
  std::vector<std::string> Write(std::string_view text) {
    NoteFailures files(p_.fs.ToolFileAccess());
    std::vector<std::string> written = tools::WriteUuencodedFiles(
        text, folder_, files, [this](const std::string& candidate) { return Taken(candidate); },
        &places_);
    for (const std::string& name : written) known_.insert(Upper(name));
    if (files.error != 0) FailErrno(files.error, p_.settings.FILES + files.name);
    if (written.size() > 1) {
      // Each name's place in the listing (the first, for a name listed twice); a name not
      // listed goes after the listed ones.
      std::vector<std::pair<std::string, std::size_t>> place;
      place.reserve(written.size());
      for (const std::string& name : written) place.emplace_back(Upper(name), kNotListed);
      std::unordered_map<std::string_view, std::size_t> index;  // upper name -> its place entry
      for (std::size_t i = 0; i < place.size(); ++i) index.emplace(place[i].first, i);
      std::size_t n = 0;
      p_.fs.VisitList(p_.settings.FILES + "*.*", [&](std::string_view upper) {
        if (auto it = index.find(upper); it != index.end()) {
          std::size_t& at = place[it->second].second;
          if (at == kNotListed) at = n;
        }
        ++n;
      });
      for (auto& entry : place) entry.second = std::min(place[index[entry.first]].second, n);
      std::vector<std::size_t> order(written.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return place[a].second < place[b].second;
      });
      std::vector<std::string> sorted;
      sorted.reserve(written.size());
      for (std::size_t i : order) sorted.push_back(std::move(written[i]));
      written = std::move(sorted);
    }
    return written;
  }

 private:
  // The file layer's files, with the first failure to write one noted.
  class NoteFailures final : public tools::ToolFiles {
   public:
    explicit NoteFailures(tools::ToolFiles& files) : files_(files) {}
    bool FolderHas(const std::string& folder, std::string_view name) override {
      return files_.FolderHas(folder, name);
    }
    int WriteNew(const std::string& folder, const std::string& file,
                 std::string_view bytes) override {
      const int err = files_.WriteNew(folder, file, bytes);
      if (err != 0 && err != EEXIST && error == 0) {
        error = err;
        name = file;
      }
      return err;
    }
    int error = 0;
    std::string name;

   private:
    tools::ToolFiles& files_;
  };

  bool Taken(const std::string& candidate) {
    std::string upper = Upper(candidate);
    // The command line's scratch file lies in FILES while its decoder runs.
    if (upper == "UUE.TMP" || known_.count(upper) != 0) return true;
    if (!p_.fs.ToolFileAccess().FolderHas(folder_, candidate)) return false;
    known_.insert(std::move(upper));
    return true;
  }

  static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

  Program& p_;
  bool asked_ = false;
  bool usable_ = false;
  std::string folder_;  // FILES as a host path
  std::unordered_set<std::string> known_;
  // Taken answers taken for the names written or found taken before (known_), so the search
  // for a free name goes on from one block of the mail to the next.
  tools::FreeNamePlaces places_;
};

// Lines each ended by CR LF, as the uue scratch file holds them.
void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

// Saves the uuencoded files of `text` (lines each ended by CR LF) into FILES and appends an
// entry for each file written (the sent name when none was). Our own uudecoder works in this
// process (OwnUudecoder); any other uue program runs through the command line: the text
// written as FILES + "uue.tmp", the
// program run in FILES with the screen kept as it was, and what it wrote learnt by listing the
// folder before and after. FILES may lie any number of folders deep: the tool is run by its
// path from the program's folder, and the program's folder is the current one again afterwards.
void SaveUuencoded(Program& p, OwnUudecoder& own, std::string_view text, const std::string& sent,
                   std::vector<std::string>& saved, FilesNames* names = nullptr) {
  // The decoder's console output would scroll the screen: it runs blue on blue below the
  // cursor, and the screen is put back afterwards.
  Console& con = p.console;
  int row = con.CursorRow();
  int col = con.CursorCol();
  std::uint8_t attr = con.TextAttr();
  auto record = [&](const std::vector<std::string>& written) {
    for (const std::string& name : written) {
      if (names != nullptr) names->Add(name);
      saved.push_back(Entry(name, sent));
    }
    if (written.empty()) saved.push_back(sent);
  };

  if (own.Usable()) {
    // Nothing reaches the screen: only the blue region is left, as the command line leaves it.
    con.SetColors(1, 1);
    if (row < 25) PaintRegion(con, row + 1, 1, 25, 80, 17);
    con.SetCursor(row, col);
    con.SetColors(attr & 0x0F, (attr >> 4) & 0x07);
    record(own.Write(text));
    return;
  }

  const std::string& files = p.settings.FILES;
  std::string uueTmp = files + "uue.tmp";
  if (p.fs.Exists(uueTmp)) p.fs.Delete(uueTmp);
  {
    TextWriter w = p.fs.CreateText(uueTmp);
    w.Write(text);
    w.Close();
  }
  std::vector<std::string> listed = p.fs.List(files + "*.*");
  std::set<std::string> before(listed.begin(), listed.end());

  con.SetColors(1, 1);
  if (row < 25) PaintRegion(con, row + 1, 1, 25, 80, 17);
  std::string screen;
  SaveRegion(con, 1, 1, 25, 80, screen);
  try {
    std::string folder = files;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    FolderChange in(p, folder);
    RunUueExtract(p, in.home());
  } catch (const Failure&) {
    RestoreRegion(con, 1, 1, screen);
    con.SetCursor(row, col);
    con.SetColors(attr & 0x0F, (attr >> 4) & 0x07);
    if (p.fs.Exists(uueTmp)) p.fs.Delete(uueTmp);
    throw;
  }
  RestoreRegion(con, 1, 1, screen);
  con.SetCursor(row, col);
  con.SetColors(attr & 0x0F, (attr >> 4) & 0x07);

  if (p.fs.Exists(uueTmp)) p.fs.Delete(uueTmp);
  std::vector<std::string> written;
  for (const std::string& name : p.fs.List(files + "*.*")) {
    if (!before.count(name)) written.push_back(name);
  }
  record(written);
}

// The name of a part sent without one: NONAME and the extension its type has on DOS.
std::string UnnamedFileName(const MailPart& part) {
  static const struct {
    const char* subtype;
    const char* extension;
  } kExtensions[] = {{"jpeg", "JPG"},   {"pjpeg", "JPG"}, {"png", "PNG"},   {"gif", "GIF"},
                     {"bmp", "BMP"},    {"tiff", "TIF"},  {"pdf", "PDF"},   {"zip", "ZIP"},
                     {"msword", "DOC"}, {"html", "HTM"},  {"plain", "TXT"}, {"rtf", "RTF"}};
  for (const auto& e : kExtensions) {
    if (part.subtype == e.subtype) return std::string("NONAME.") + e.extension;
  }
  return "NONAME.DAT";
}

// Writes one attachment's data into FILES under the first free name for `requested`, whole or
// not at all: a failure or a kill half-way leaves no partial file under an attachment's name.
// A name found taken when the file is made there (58) is passed over for the next. A part of
// up to a megabyte is decoded in memory and written as a new file in one step; a bigger one is
// decoded as it is written (it is never held whole in memory) into WorkFolder + "BIGPART.TMP",
// which is moved into FILES when whole (a scratch "*.tmp" of the work folder is replaced at
// its next use and removed at exit). Answers the name.
std::string WritePart(Program& p, const MailView& view, const MailPart& part, FilesNames& names,
                      const std::string& requested) {
  const bool big = view.RawBody(part).size() > (1u << 20);
  std::string data;
  const std::string temp = p.settings.WorkFolder + "BIGPART.TMP";
  if (!big) {
    view.AppendDecodedBody(part, data);
  } else {
    // Not held in memory: a held file that has grown onto the disk would be read back whole
    // when it moves.
    if (p.fs.Exists(temp)) p.fs.Delete(temp);
    TextWriter w = p.fs.CreateText(temp);
    view.DecodeBody(part, [&w](std::string_view piece) { w.Write(piece); });
    w.Close();
  }
  while (true) {
    const std::string name = names.Free(requested);
    try {
      // Left for the system to write out, as the messages are: the scan's flush puts it on
      // the disk before the mail leaves the inbox.
      if (!big) {
        p.fs.WriteNew(p.settings.FILES + name, data, false);
      } else {
        p.fs.Rename(temp, p.settings.FILES + name);
      }
      return name;
    } catch (const Failure& f) {
      if (f.code() != kErrFileExists) throw;
    }
  }
}

// Saves one attachment. A part that cannot be saved under its own name (anything but a
// failure of the disk itself, which ends the scan so that the mail is tried again) is saved
// under the name of a part without one, and its entry says why; one that cannot be saved at
// all is listed with the reason. The other parts and the mail go on either way.
void SavePart(Program& p, OwnUudecoder& own, const MailView& view, const MailPart& part,
              FilesNames& names, std::vector<std::string>& saved) {
  std::string sent =
      part.fileName.empty() ? UnnamedFileName(part) : Cp866FromUtf8(part.fileName, '_');
  std::string reason;
  try {
    if (IsUuEncoding(part.encoding)) {
      std::string text;
      text.reserve(view.RawBody(part).size() + 2);
      for (int n = part.bodyFirstLine; n <= part.bodyLastLine; ++n) AppendLine(text, view.Line(n));
      SaveUuencoded(p, own, text, sent, saved, &names);
      return;
    }
    const std::string name = WritePart(
        p, view, part, names,
        part.fileName.empty() ? UnnamedFileName(part) : AttachmentFileName(part.fileName));
    if (part.fileName.empty()) sent = Upper(name);  // listed under the name it was given
    saved.push_back(Entry(name, sent));
    return;
  } catch (const Failure& f) {
    if (IsDiskFailure(f)) throw;
    reason = FailureReason(f);
  }
  try {
    const std::string name = WritePart(p, view, part, names, UnnamedFileName(part));
    saved.push_back(Entry(name, sent) + " (not saved under its own name: " + reason + ")");
  } catch (const Failure& f) {
    if (IsDiskFailure(f)) throw;
    saved.push_back(sent + " (not saved: " + FailureReason(f) + ")");
  }
}

void SaveAllAttachments(Program& p, OwnUudecoder& own, const MailView& view,
                        std::vector<std::string>& saved) {
  FilesNames names(p, false);
  for (int index : view.Attachments()) SavePart(p, own, view, view.parts()[index], names, saved);
}

// The bytes that end a run of a text part's line: CR, LF and NUL.
constexpr std::array<bool, 256> kLineStop = [] {
  std::array<bool, 256> stop{};
  stop['\r'] = stop['\n'] = stop['\0'] = true;
  return stop;
}();

}  // namespace

std::vector<std::string> TextPartLines(const MailView& view, const MailPart& part) {
  // The splitter's state is reached through one reference, so the function that the pieces
  // are handed to holds it in place (not in memory of its own).
  struct Splitter {
    std::vector<std::string> lines;
    std::string line;
    bool pending = false;  // a line has begun
    bool afterCr = false;  // the last byte of the piece before was a CR
  } s;
  // Split as the pieces come, so the decoded text is never held whole beside its lines.
  view.DecodeBody(part, [&s](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      if (s.afterCr) {
        s.afterCr = false;
        if (text[i] == '\n') {  // the LF of a CR LF
          ++i;
          continue;
        }
      }
      // The run of ordinary bytes up to the next line end or NUL goes on the line at once.
      std::size_t end = i;
      while (end < text.size() && !kLineStop[static_cast<unsigned char>(text[end])]) ++end;
      if (end > i) {
        if (!s.pending && end < text.size() && text[end] != '\0') {
          // A whole line within the piece goes in as it stands.
          s.lines.emplace_back(text.data() + i, end - i);
          s.afterCr = text[end] == '\r';
          i = end + 1;
          continue;
        }
        s.line.append(text.data() + i, end - i);
        s.pending = true;
        i = end;
        continue;
      }
      const char c = text[i++];
      if (c == '\0') {
        s.pending = true;
        continue;
      }
      s.lines.push_back(std::move(s.line));
      s.line.clear();
      s.pending = false;
      s.afterCr = c == '\r';
    }
  });
  if (s.pending) s.lines.push_back(std::move(s.line));
  return std::move(s.lines);
}

std::vector<UuBlock> FindUuBlocks(const std::vector<std::string>& lines) {
  std::vector<UuBlock> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    if (l.substr(0, 6) != "begin ") continue;
    std::size_t pos = 6;
    std::size_t digits = 0;
    while (pos < l.size() && l[pos] >= '0' && l[pos] <= '7') ++pos, ++digits;
    if (digits < 3 || digits > 4 || pos >= l.size() || l[pos] != ' ') continue;
    std::string name(TrimBlanks(l.substr(pos)));
    if (name.empty()) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (TrimBlanks(lines[j]) == "end") {
        blocks.push_back({i, j, name});
        i = j;
        break;
      }
    }
  }
  return blocks;
}

bool IsDeviceName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  for (const char* device : {"NUL", "CON", "PRN", "AUX"}) {
    if (EqualNoCase(stem, device)) return true;
  }
  return stem.size() == 4 &&
         (EqualNoCase(stem.substr(0, 3), "COM") || EqualNoCase(stem.substr(0, 3), "LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

std::string AttachmentFileName(std::string_view sentNameUtf8) {
  // A sent name with a path ("../../etc/passwd", "C:\\Docs\\report.doc") is named by its
  // last part, as mail programs save it.
  std::string_view base = sentNameUtf8;
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string_view::npos && slash + 1 < base.size()) base.remove_prefix(slash + 1);
  if (base.size() > 2 && base[1] == ':') base.remove_prefix(2);
  // DOS drops the blanks and dots at a name's end ("NuL " is NUL, "notes." is NOTES); a file
  // saved with them here would be another file than the one DOS programs open by that name.
  base = TrimBlanks(base);
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.remove_suffix(1);
  std::string name = ShortFileName(Cp866FromUtf8(base, '_'));
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
        c == '|' || c == '"') {
      c = '_';
    }
  }
  name = std::string(TrimBlanks(name));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty() || name.find_first_not_of('.') == std::string::npos) return "NONAME.DAT";
  if (IsDeviceName(name)) name = "_" + name;
  return name;
}

std::string FreeAttachmentName(Program& p, const std::string& name) {
  return FilesNames(p, true).Free(name);
}

void SaveAttachments(Program& p, const MailView& view, std::vector<std::string>& saved) {
  OwnUudecoder own(p);
  SaveAllAttachments(p, own, view, saved);
}

void ExtractMimeParts(Program& p, const MailView& view, std::vector<std::string>& saved) {
  ExtractMimeParts(p, view, saved, nullptr);
}

void ExtractMimeParts(Program& p, const MailView& view, std::vector<std::string>& saved,
                      std::vector<std::vector<std::string>>* textLines) {
  OwnUudecoder own(p);
  SaveAllAttachments(p, own, view, saved);
  for (int index : view.TextParts()) {
    std::vector<std::string> lines = TextPartLines(view, view.parts()[index]);
    if (textLines != nullptr) textLines->emplace_back();
    std::string block;
    for (const UuBlock& b : FindUuBlocks(lines)) {
      block.clear();
      for (std::size_t i = b.begin; i <= b.end; ++i) AppendLine(block, lines[i]);
      const std::string sent = Cp866FromUtf8(b.name, '_');
      try {
        SaveUuencoded(p, own, block, sent, saved);
      } catch (const Failure& f) {
        if (IsDiskFailure(f)) throw;
        saved.push_back(sent + " (not saved: " + FailureReason(f) + ")");
      }
    }
    // A big part is not kept beside the others: its reader decodes it again.
    if (textLines != nullptr && view.RawBody(view.parts()[index]).size() <= kKeptTextBytes) {
      textLines->back() = std::move(lines);
    }
  }
}

void ExtractMimeParts(Program& p, std::string_view path, std::vector<std::string>& saved) {
  ExtractMimeParts(p, MailView::Read(p, path), saved);
}

}  // namespace postrix
