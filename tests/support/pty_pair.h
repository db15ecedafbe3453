// Two pseudo-terminals joined back to back by socat: whatever is written to
// one end is read from the other, as over a USB serial cable. The sender's
// end can be opened and closed at will; closing the receiver's end tears the
// pair down, as unplugging the remote does. One pair serves one run.
// socat looks for the receiver's end being opened about once a second, so
// the first bytes either way may wait up to that long; none are lost.
#pragma once

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/temporary_directory.h"

namespace test_support {

class PtyPair {
 public:
  // Throws when socat does not bring both ends up within a few seconds.
  PtyPair();

  const std::filesystem::path& sender_path() const { return sender_path_; }
  const std::filesystem::path& receiver_path() const { return receiver_path_; }

 private:
  // Declared first so that socat is stopped before its folder is removed.
  TemporaryDirectory directory_{"pty-pair"};
  std::filesystem::path sender_path_ = directory_.path() / "sender";
  std::filesystem::path receiver_path_ = directory_.path() / "receiver";
  std::filesystem::path log_path_ = directory_.path() / "socat.log";
  ChildProcess socat_;
};

}  // namespace test_support
