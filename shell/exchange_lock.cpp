#include "shell/exchange_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace postrix {

ExchangeLock::ExchangeLock(Program& p) {
  std::string host = p.fs.Resolve(p.settings.WorkFolder + kExchangeLockFile);
  // Close-on-exec: the e-mail client must not inherit the lock and keep it after we end.
  fd_ = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    state_ = State::kHeld;
  } else if (errno == EWOULDBLOCK) {
    state_ = State::kBusy;
  }
}

ExchangeLock::~ExchangeLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace postrix
