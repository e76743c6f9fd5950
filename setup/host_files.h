// The files of a program folder as `postrix init` writes them on the host: each one whole or
// not at all (a temporary file beside it, flushed, then renamed or linked into place).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace postrix {

// The end of the name of a file being written, until it is put in place.
inline constexpr char kTemporaryEnd[] = ".init$";

// What init could not do, as a line for the user.
class FolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FolderError "cannot WHAT PATH: the system's reason" for the errno value.
[[noreturn]] void FolderFail(const std::string& what, const std::filesystem::path& path, int error);

// The bytes of a file; nothing when it cannot be read.
std::optional<std::string> ReadWhole(const std::filesystem::path& path);
// True when the name is taken (a dangling link too).
bool PathExists(const std::filesystem::path& p);
// Puts the file in place in one step, replacing what is there.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// Puts a new file in place whole; false (and nothing changed) when the name is taken.
bool CreateFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// Makes the folder unless it is there; fails when something else is in the way.
void MakeFolderAt(const std::filesystem::path& path);

}  // namespace postrix
