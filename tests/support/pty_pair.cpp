// socat makes the ptys and links them under fixed names in a fresh folder.
// The receiver's address waits for its tty to be opened: only then does
// socat notice when that tty is closed again and shut the pair down.
#include "tests/support/pty_pair.h"

#include <stdexcept>
#include <thread>

#include "tests/support/test_files.h"

namespace test_support {

namespace {

using namespace std::chrono_literals;

constexpr auto start_limit = 5s;

}  // namespace

PtyPair::PtyPair()
    : socat_({SOCAT_PROGRAM, "-d", "-d", "pty,raw,echo=0,link=" + sender_path_.string(),
              "pty,raw,echo=0,wait-slave,link=" + receiver_path_.string()},
             ChildIo().stderr_to(log_path_)) {
  const auto deadline = std::chrono::steady_clock::now() + start_limit;
  while (!std::filesystem::exists(sender_path_) || !std::filesystem::exists(receiver_path_)) {
    if (socat_.wait_for(0ms) || std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("Starting socat for a pty pair in " + directory_.path().string() +
                               ": the ptys did not appear; socat said:\n" +
                               read_text_file(log_path_));
    }
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace test_support
