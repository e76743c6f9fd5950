// When a file was last written, as the machine's local time.
#pragma once

#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace postrix {

// The local time at which the file `dos_path` was last written (for a received mail: when the
// e-mail client stored it); nothing when it cannot be looked at.
std::optional<LocalTime> FileModifiedTime(const FileSystem& fs, std::string_view dos_path);

}  // namespace postrix
