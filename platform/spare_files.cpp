// New unnamed files made ahead on a thread of their own.
#include "platform/spare_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host_io.h"

namespace postrix::hostfs {
namespace {

std::atomic<unsigned> forks{0};

// How many times this process (or a process it is a fork of) has forked since the first call:
// a copy made by a fork sees a different number than the process that made the spares, and
// without a system call for each file (getpid).
unsigned ForksSoFar() {
  static const bool counted = [] {
    return ::pthread_atfork(nullptr, nullptr,
                            [] { forks.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  static_cast<void>(counted);
  return forks.load(std::memory_order_relaxed);
}

// Files ready per folder, and names looked up ahead of the files taken. The maker looks for
// files taken every kLook without being woken (a wake costs the taker a system call, and more
// on a virtual machine): at the rate a scan takes them, fewer than kDepth go in that time.
constexpr std::size_t kDepth = 16;
constexpr std::size_t kNamesAhead = 24;
constexpr std::chrono::milliseconds kLook{1};

}  // namespace

struct SpareFiles::State {
  struct Pool {
    std::shared_ptr<const FolderHandle> folder;
    std::size_t most = 0;  // files to be asked for at most
    std::vector<int> ready;
    std::size_t taken = 0;
    std::vector<std::string> names;  // NamesAhead
    std::size_t looked = 0;          // of them
    std::size_t namesFrom = 0;       // `taken` when they were given
    bool asked = false;              // one has been asked for
    bool failed = false;             // no unnamed files here: none made again
  };
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool sleeping = false;
  std::vector<Pool> pools;
  std::thread thread;

  // A pool that needs files, under the lock; null when none does.
  Pool* Wanting() {
    for (Pool& pool : pools) {
      // No more ready than can still be asked for: none is left over at the end.
      const std::size_t wanted = pool.most - std::min(pool.most, pool.taken);
      if (pool.asked && !pool.failed && pool.ready.size() < std::min(kDepth, wanted)) {
        return &pool;
      }
    }
    return nullptr;
  }
  // A pool with a name to look up ahead, under the lock; null when none has.
  Pool* Looking() {
    for (Pool& pool : pools) {
      if (pool.looked < pool.names.size() &&
          pool.looked < pool.taken - pool.namesFrom + kNamesAhead) {
        return &pool;
      }
    }
    return nullptr;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop) {
      Pool* pool = Wanting();
      if (pool == nullptr && (pool = Looking()) != nullptr) {
        const int dir = pool->folder->fd();
        const std::string name = pool->names[pool->looked++];
        lock.unlock();
        struct stat st;
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        lock.lock();
        continue;
      }
      if (pool == nullptr) {
        sleeping = true;
        wake.wait_for(lock, kLook, [this] { return stop || !sleeping; });
        sleeping = false;
        continue;
      }
      const int dir = pool->folder->fd();
      lock.unlock();
      const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      lock.lock();
      if (fd < 0) {
        pool->failed = true;
      } else {
        pool->ready.push_back(fd);
      }
    }
  }
};

SpareFiles::SpareFiles(std::vector<std::shared_ptr<const FolderHandle>> folders, std::size_t most)
    : state_(new State), forks_(ForksSoFar()) {
  for (auto& folder : folders) {
    if (folder == nullptr) continue;
    State::Pool pool;
    pool.folder = std::move(folder);
    pool.most = most;
    state_->pools.push_back(std::move(pool));
  }
  try {
    state_->thread = std::thread([state = state_] { state->Run(); });
  } catch (const std::system_error&) {
    // No thread: no files made ahead, every file is made by its caller.
  }
}

SpareFiles::~SpareFiles() {
  if (ForksSoFar() != forks_) return;  // a forked copy: nothing of it is this process's
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_one();
  if (state_->thread.joinable()) state_->thread.join();
  for (State::Pool& pool : state_->pools) {
    for (int fd : pool.ready) ::close(fd);
  }
  delete state_;
}

int SpareFiles::Take(const FolderHandle* folder) {
  if (folder == nullptr || ForksSoFar() != forks_) return -1;
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (State::Pool& pool : state_->pools) {
    if (pool.folder.get() != folder) continue;
    // The first file asked for here starts the making at once; the maker finds later ones
    // taken when it looks again.
    const bool first = !pool.asked;
    pool.asked = true;
    const int fd = pool.ready.empty() ? -1 : pool.ready.back();
    if (fd >= 0) pool.ready.pop_back();
    ++pool.taken;
    const bool wake = state_->sleeping && first;
    if (wake) state_->sleeping = false;
    lock.unlock();
    if (wake) state_->wake.notify_one();
    return fd;
  }
  return -1;
}

void SpareFiles::NamesAhead(const FolderHandle* folder, std::vector<std::string> names) {
  if (folder == nullptr || ForksSoFar() != forks_) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (State::Pool& pool : state_->pools) {
    if (pool.folder.get() != folder) continue;
    pool.names = std::move(names);
    pool.looked = 0;
    pool.namesFrom = pool.taken;
    const bool wake = state_->sleeping;
    state_->sleeping = false;
    lock.unlock();
    if (wake) state_->wake.notify_one();
    return;
  }
}

}  // namespace postrix::hostfs
