// The setup form. Its fields are rows of one window; text fields are edited with the
// program's line input, choice fields step through their values.
#include "mailclient/setup_form.h"

#include <algorithm>
#include <vector>

#include "mailclient/provider_presets.h"
#include "textui/help.h"
#include "textui/input_line.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/screen.h"

namespace postrix {
namespace {

constexpr int kBar = 0x30;
constexpr int kWindow = 0x70;
constexpr int kFieldAttr = 0x1F;
constexpr int kCurrentAttr = 0x1E;
constexpr int kErrorAttr = 0x4F;
constexpr int kTop = 3, kLeft = 4, kBottom = 22, kRight = 77;
constexpr int kFirstRow = 6, kLabelCol = 9, kValueCol = 33, kHintRow = 20;

enum class Kind { kText, kPort, kChoice };

struct Field {
  std::string label;
  Kind kind;
  int width;
  std::vector<std::string> choices;  // kChoice
  std::string hint;
  std::string value;
};

const std::vector<std::string> kTlsChoices = {"starttls", "tls", "plain"};
const std::vector<std::string> kImapTlsChoices = {"tls", "plain"};
const std::vector<std::string> kYesNo = {"yes", "no"};
const std::vector<std::string> kPasswordChoices = {"keyring", "netrc", "command"};
const std::vector<std::string> kFetchChoices = {"pop3", "imap"};
const std::vector<std::string> kAuthChoices = {"password", "oauth2"};
const std::vector<std::string> kMechanismChoices = {"xoauth2", "oauthbearer"};
constexpr std::string_view kOtherProvider = "other";

// The rows of the form, in order.
enum Row {
  kProvider,
  kAddress,
  kSmtpHost,
  kSmtpPort,
  kSmtpTls,
  kSmtpLogin,
  kFetch,
  kPopHost,
  kPopPort,
  kPopTls,
  kPopLogin,
  kImapHost,
  kImapPort,
  kImapTls,
  kImapLogin,
  kImapFolder,
  kDelete,
  kAuth,
  kMechanism,
  kTokenCommand,
  kPassword,
  kPasswordCommand,
  kTrustFile,
  kRows
};
constexpr int kVisibleRows = 13;

std::vector<std::string> ProviderChoices() {
  std::vector<std::string> names = {std::string(kOtherProvider)};
  for (const ProviderPreset& p : ProviderPresets()) names.emplace_back(p.name);
  return names;
}

std::string LoginHint(const ServerSettings& s) {
  return s.login_rule == LoginRule::kAddress ? "Empty: the whole e-mail address"
                                             : "Empty: the name before the \"@\" of the address";
}

std::vector<Field> MakeFields(const ClientSettings& c) {
  auto port = [](int n) { return n == 0 ? std::string() : std::to_string(n); };
  const std::string tls_hint = "Space: starttls, tls or plain (unencrypted, the password too)";
  const std::string port_hint = "Empty: the usual port for the security chosen";
  std::string_view provider = ProviderOf(c);
  return {
      {"Provider", Kind::kChoice, 8, ProviderChoices(),
       "Space: fill in a provider's servers and sign-in",
       std::string(provider.empty() ? kOtherProvider : provider)},
      {"E-mail address", Kind::kText, 40, {}, "The mailbox's address, name@domain", c.address},
      {"SMTP server", Kind::kText, 40, {}, "Host name of the server that sends mail", c.smtp.host},
      {"SMTP port", Kind::kPort, 5, {}, port_hint, port(c.smtp.port)},
      {"SMTP security", Kind::kChoice, 8, kTlsChoices, tls_hint, std::string(TlsName(c.smtp.tls))},
      {"SMTP login", Kind::kText, 40, {}, LoginHint(c.smtp), c.smtp.login},
      {"Fetch with", Kind::kChoice, 8, kFetchChoices, "Space: POP3 (mpop) or IMAP (getmail)",
       std::string(FetchName(c.fetch))},
      {"POP3 server", Kind::kText, 40, {}, "Host name of the POP3 server", c.pop.host},
      {"POP3 port", Kind::kPort, 5, {}, port_hint, port(c.pop.port)},
      {"POP3 security", Kind::kChoice, 8, kTlsChoices, tls_hint, std::string(TlsName(c.pop.tls))},
      {"POP3 login", Kind::kText, 40, {}, LoginHint(c.pop), c.pop.login},
      {"IMAP server", Kind::kText, 40, {}, "Host name of the IMAP server", c.imap.host},
      {"IMAP port", Kind::kPort, 5, {}, port_hint, port(c.imap.port)},
      {"IMAP security", Kind::kChoice, 8, kImapTlsChoices,
       "Space: tls or plain (unencrypted, the password too)",
       c.imap.tls == TlsMode::kPlain ? "plain" : "tls"},
      {"IMAP login", Kind::kText, 40, {}, LoginHint(c.imap), c.imap.login},
      {"IMAP folder",
       Kind::kText,
       40,
       {},
       "The folder to fetch from, usually INBOX",
       c.imap_folder},
      {"Delete fetched mail", Kind::kChoice, 8, kYesNo,
       "Space: yes removes fetched mail from the server", c.delete_after_fetch ? "yes" : "no"},
      {"Sign in with", Kind::kChoice, 8, kAuthChoices,
       "Space: a password, or an OAuth2 token from a command", std::string(AuthName(c.auth))},
      {"OAuth2 mechanism", Kind::kChoice, 11, kMechanismChoices,
       "Space: xoauth2 or oauthbearer (getmail uses xoauth2)",
       std::string(MechanismName(c.oauth_mechanism))},
      {"Token command",
       Kind::kText,
       40,
       {},
       "A command that prints an OAuth2 access token",
       c.token_command},
      {"Password from", Kind::kChoice, 8, kPasswordChoices,
       "Space: the keyring (secret-tool), ~/.netrc or a command",
       std::string(PasswordName(c.password))},
      {"Password command",
       Kind::kText,
       40,
       {},
       "A command that prints the password",
       c.password_command},
      {"Trust file",
       Kind::kText,
       40,
       {},
       "CA certificates to trust; empty: the system's",
       c.trust_file},
  };
}

ClientSettings FromFields(const std::vector<Field>& f, ClientSettings c) {
  auto port = [](const std::string& v) { return v.empty() ? 0 : std::atoi(v.c_str()); };
  c.address = f[kAddress].value;
  c.smtp.host = f[kSmtpHost].value;
  c.smtp.port = port(f[kSmtpPort].value);
  c.smtp.tls = TlsFromName(f[kSmtpTls].value).value_or(TlsMode::kStartTls);
  c.smtp.login = f[kSmtpLogin].value;
  c.fetch = FetchFromName(f[kFetch].value).value_or(FetchProtocol::kPop3);
  c.pop.host = f[kPopHost].value;
  c.pop.port = port(f[kPopPort].value);
  c.pop.tls = TlsFromName(f[kPopTls].value).value_or(TlsMode::kStartTls);
  c.pop.login = f[kPopLogin].value;
  c.imap.host = f[kImapHost].value;
  c.imap.port = port(f[kImapPort].value);
  c.imap.tls = TlsFromName(f[kImapTls].value).value_or(TlsMode::kTls);
  c.imap.login = f[kImapLogin].value;
  c.imap_folder = f[kImapFolder].value;
  c.delete_after_fetch = f[kDelete].value == "yes";
  c.auth = AuthFromName(f[kAuth].value).value_or(AuthMethod::kPassword);
  c.oauth_mechanism = MechanismFromName(f[kMechanism].value).value_or(OAuthMechanism::kXOAuth2);
  c.token_command = f[kTokenCommand].value;
  c.password = PasswordFromName(f[kPassword].value).value_or(PasswordSource::kKeyring);
  c.password_command = f[kPasswordCommand].value;
  c.trust_file = f[kTrustFile].value;
  return c;
}

// The program's background with this program's keys: F1 Help, F2 Save, F10 Quit.
void Background(Program& p) {
  KeyBar(p, "NetMail DOS: Setup");
  PutText(p.console, 25, 50, "      ", kBar);
  PutText(p.console, 25, 10, "Save", kBar);
}

void Window(Console& con, int top, int left, int bottom, int right, int attr,
            std::string_view title) {
  DrawBox(con, top, left, bottom, right, attr, 10);
  DrawBox(con, top + 1, left + 3, bottom - 1, right - 3, attr, 2);
  int mid = (left + right) / 2 - static_cast<int>(title.size()) / 2;
  PutText(con, top + 1, mid, title, attr);
}

// One row: the label, the value in its field and blanks to the frame, so that a row scrolled
// into this place shows nothing of the row before.
void DrawField(Console& con, const Field& f, int row, bool current) {
  std::string label = f.label;
  label.resize(kValueCol - kLabelCol, ' ');
  PutText(con, row, kLabelCol, label, kWindow);
  std::string shown = f.value.substr(0, f.width);
  shown.resize(f.width, ' ');
  PutText(con, row, kValueCol, shown, current ? kCurrentAttr : kFieldAttr);
  int rest = kRight - 4 - (kValueCol + f.width) + 1;
  if (rest > 0) PutText(con, row, kValueCol + f.width, std::string(rest, ' '), kWindow);
}

void Hint(Console& con, std::string_view text, int attr) {
  std::string line(text.substr(0, 62));
  line.resize(62, ' ');
  PutText(con, kHintRow, kLabelCol, line, attr);
}

bool ValidPort(const std::string& v) {
  if (v.empty()) return true;
  if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return false;
  return std::atoi(v.c_str()) <= 65535;
}

// What EditField answers when the provider choice changed: the form fills the provider in
// at once and stays in the row.
constexpr int kProviderChanged = -1;

// Edits one field; answers the key that left it.
int EditField(Program& p, Field& f, int row, bool is_provider) {
  Console& con = p.console;
  if (f.kind == Kind::kChoice) {
    for (;;) {
      DrawField(con, f, row, true);
      con.SetCursorVisible(true);
      con.SetCursor(row, kValueCol);
      KeyPress k = ReadKey(p);
      auto at = std::find(f.choices.begin(), f.choices.end(), f.value) - f.choices.begin();
      int n = static_cast<int>(f.choices.size());
      if ((k.code == kKeyChar && k.ch == ' ') || k.code == kKeyRight) {
        f.value = f.choices[(at + 1) % n];
      } else if (k.code == kKeyLeft) {
        f.value = f.choices[(at + n - 1) % n];
      } else if (k.code != kKeyChar) {
        return k.code;
      } else {
        continue;
      }
      if (is_provider) return kProviderChanged;
    }
  }
  for (;;) {
    DrawField(con, f, row, true);
    p.EditColumn = static_cast<int>(std::min<std::size_t>(f.value.size() + 1, f.width));
    int key = InputLine(p, row, kValueCol, f.width, f.value);
    if (key == kKeyDel) continue;  // the field was emptied: stay in it
    if (f.kind == Kind::kPort && !ValidPort(f.value)) {
      con.Beep();
      Hint(con, "A port is a number from 1 to 65535, or empty", kErrorAttr);
      continue;
    }
    return key;
  }
}

const char kKeysHelp[] =
    "Up, Down, Enter   move between the fields\n"
    "Space, Left/Right change a choice field\n"
    "F2                save and leave\n"
    "Esc, F10          leave (asks when something changed)\n"
    "\n"
    "No password is asked for or stored here: after saving,\n"
    "the setup says how to give it to the mail programs.";

}  // namespace

void ShowLinesWindow(Program& p, std::string_view title, std::string_view lines) {
  Console& con = p.console;
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start <= lines.size()) {
    std::size_t nl = lines.find('\n', start);
    if (nl == std::string_view::npos) nl = lines.size();
    if (nl > start || nl < lines.size()) rows.emplace_back(lines.substr(start, nl - start));
    start = nl + 1;
  }
  int width = static_cast<int>(title.size());
  for (auto& r : rows) {
    r = r.substr(0, 68);
    width = std::max(width, static_cast<int>(r.size()));
  }
  int h = static_cast<int>(std::min<std::size_t>(rows.size(), 17));
  int left = std::max(1, (80 - (width + 10)) / 2), right = left + width + 9;
  int top = std::max(1, (25 - (h + 6)) / 2), bottom = top + h + 5;
  std::string saved;
  SaveRegion(con, top, left, std::min(bottom + 1, 25), std::min(right + 2, 80), saved);
  Window(con, top, left, bottom, right, kBar, title);
  for (int i = 0; i < h; ++i) PutText(con, top + 2 + i, left + 5, rows[i], kBar);
  PutText(con, bottom - 2, (left + right) / 2 - 2, " Ok ", kWindow);
  con.SetCursorVisible(false);
  WaitForCloseKey(p);
  RestoreRegion(con, 0, 0, saved);
}

bool EditClientSettings(Program& p, ClientSettings& c) {
  Console& con = p.console;
  std::vector<Field> fields = MakeFields(c);
  const std::vector<Field> original = fields;
  const int n = static_cast<int>(fields.size());
  Background(p);
  Window(con, kTop, kLeft, kBottom, kRight, kWindow, " NetMail DOS setup ");
  int current = 0, top = 0;
  // The settings the form shows, kept so that a provider chosen keeps what it does not set.
  ClientSettings shown = c;
  for (;;) {
    top = std::clamp(top, current - kVisibleRows + 1, current);
    for (int i = 0; i < kVisibleRows; ++i) {
      DrawField(con, fields[top + i], kFirstRow + i, top + i == current);
    }
    // Arrows on the frame say that there are more rows above or below.
    PutText(con, kFirstRow, kRight - 3, top > 0 ? "\x18" : "\xBA", kWindow);
    PutText(con, kFirstRow + kVisibleRows - 1, kRight - 3, top + kVisibleRows < n ? "\x19" : "\xBA",
            kWindow);
    Hint(con, fields[current].hint, kWindow);
    std::string provider = fields[kProvider].value;
    int key = EditField(p, fields[current], kFirstRow + current - top, current == kProvider);
    DrawField(con, fields[current], kFirstRow + current - top, current == kProvider);
    if (current == kProvider && fields[kProvider].value != provider) {
      shown = FromFields(fields, shown);
      if (const ProviderPreset* preset = FindProvider(fields[kProvider].value)) {
        ApplyProvider(*preset, shown);
        std::string chosen = fields[kProvider].value;
        fields = MakeFields(shown);
        fields[kProvider].value = chosen;
      }
    }
    switch (key) {
      case kKeyUp:
        current = (current + n - 1) % n;
        break;
      case kKeyDown:
      case kKeyEnter:
      case kKeyTab:
        current = (current + 1) % n;
        break;
      case kKeyF1:
        ShowLinesWindow(p, " Keys ", kKeysHelp);
        break;
      case kKeyEsc:
      case kKeyF10: {
        bool changed = false;
        for (int i = 0; i < n; ++i) changed = changed || fields[i].value != original[i].value;
        if (!changed) return false;
        int answer = MessageBox(p, " Save ", "", " Yes ", " No ", " Cancel ", 6);
        if (answer == 2) return false;
        if (answer == 3) break;
        [[fallthrough]];
      }
      case kKeyF2: {
        ClientSettings edited = FromFields(fields, shown);
        std::string err = CheckSettings(edited);
        if (err.empty()) err = CheckTrustFile(edited);
        if (!err.empty()) {
          con.Beep();
          Hint(con, err, kErrorAttr);
          ReadKey(p);
          break;
        }
        c = edited;
        con.SetCursorVisible(false);
        return true;
      }
      default:
        break;
    }
  }
}

}  // namespace postrix
