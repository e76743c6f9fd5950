// Environment entries by number, and the free-memory figure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace postrix {

// The process environment as DOS showed it: entries 1..N, each "NAME=value".
class Environment {
 public:
  // A snapshot of the process environment.
  static Environment FromProcess();
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  // Entry n (1-based); empty past the last one.
  std::string Entry(int n) const;
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<std::string> entries_;
};

// Free working memory, measured as a fixed budget less what the loaded texts take. On DOS the
// figure was the real-mode heap; on a machine with gigabytes the host's free memory would
// never run out, so the figure stays meaningful as the budget the editor and loader work in.
class Memory {
 public:
  static constexpr std::size_t kBudget = 400 * 1024;
  std::size_t Free() const { return used_ >= kBudget ? 0 : kBudget - used_; }
  void SetUsed(std::size_t bytes) { used_ = bytes; }
  std::size_t Used() const { return used_; }

 private:
  std::size_t used_ = 0;
};

}  // namespace postrix
