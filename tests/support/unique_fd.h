// Owns one file descriptor and closes it when it goes out of scope, so no
// early return or exception can leak a descriptor.
#pragma once

#include <unistd.h>

namespace test_support {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace test_support
