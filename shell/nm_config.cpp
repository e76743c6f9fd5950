#include "shell/nm_config.h"

#include <algorithm>

namespace postrix {
namespace {

std::string FieldText(std::string_view bytes, int offset, int size) {
  if (bytes.size() <= static_cast<std::size_t>(offset)) return "";
  std::string_view field = bytes.substr(offset, size);
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

NmFields ParseNmConfig(std::string_view bytes) {
  return {FieldText(bytes, kNmDomainOffset, kNmDomainSize),
          FieldText(bytes, kNmInboxOffset, kNmInboxSize),
          FieldText(bytes, kNmOutboxOffset, kNmOutboxSize),
          FieldText(bytes, kNmUserOffset, kNmUserSize)};
}

std::string MakeNmConfig(std::string_view domain, std::string_view inbox, std::string_view outbox,
                         std::string_view user) {
  std::string bytes(kNmConfigSize, '\0');
  auto put = [&bytes](int offset, int size, std::string_view text) {
    text = text.substr(0, size - 1);
    bytes.replace(offset, text.size(), text);
  };
  put(kNmDomainOffset, kNmDomainSize, domain);
  put(kNmInboxOffset, kNmInboxSize, inbox);
  put(kNmOutboxOffset, kNmOutboxSize, outbox);
  put(kNmUserOffset, kNmUserSize, user);
  return bytes;
}

std::string CheckNmFolder(std::string_view folder, int size) {
  if (folder.empty()) return "is empty";
  if (folder.size() > static_cast<std::size_t>(size - 1)) {
    return "is longer than nm.cfg holds (" + std::to_string(size - 1) + " characters)";
  }
  for (char c : folder) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return "holds a control character";
  }
  if (folder.front() == '\\' || folder.front() == '/' ||
      folder.find(':') != std::string_view::npos) {
    return "must be relative to the client's folder";
  }
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = folder.size();
    if (folder.substr(start, end - start) == "..") return "must not climb out with \"..\"";
    start = end + 1;
  }
  return "";
}

}  // namespace postrix
