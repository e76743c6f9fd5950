// One mail exchange at a time in a program folder: an advisory lock (flock) on a file in the
// work folder, held for the whole exchange. A second POSTRIX (cron while the menu runs one)
// finds it taken and refuses at once instead of exporting or importing the same files again.
// The lock goes with the process, so a killed exchange leaves no stale lock behind.
#pragma once

#include "textui/program.h"

namespace postrix {

// WorkFolder + "exchange.lck"; its content is not used.
inline constexpr const char* kExchangeLockFile = "exchange.lck";

class ExchangeLock {
 public:
  enum class State {
    kHeld,         // this exchange holds the lock
    kBusy,         // another process holds it
    kUnavailable,  // the lock file cannot be opened (no work folder): the checks report it
  };
  // Tries to take the lock without waiting.
  explicit ExchangeLock(Program& p);
  ~ExchangeLock();
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
};

}  // namespace postrix
