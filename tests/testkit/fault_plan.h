// A fault plan for tests: counts the file operations and fails the k-th one with an errno.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace postrix::testkit {

class FailNth : public FaultPlan {
 public:
  // `nth` from 1; 0 fails nothing and only counts.
  FailNth(int nth, int err) : nth_(nth), err_(err) {}
  int Before(std::string_view operation, std::string_view host_path) override {
    if (++count_ != nth_) return 0;
    failed_ = std::string(operation) + " " + std::string(host_path);
    return err_;
  }
  int count() const { return count_; }
  // The operation that was failed ("write /tmp/.../1.msg"), empty when none was.
  const std::string& failed() const { return failed_; }

 private:
  int nth_, err_, count_ = 0;
  std::string failed_;
};

}  // namespace postrix::testkit
