// The bottom of the protocol layer: how the sender reaches the line (read
// and write functions supplied by its owner), how it warns its owner, and
// how long it waits. `line.h` and `ymodem_sender.h` build on this header,
// and through `line.h` so do `blocks.h` and `batch_file.h`; it includes
// none of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ymodem {

using Bytes = std::vector<std::uint8_t>;

// Thrown by the owner's read or write when the person on this computer
// stopped the transfer: the sender then cancels the receiver and ends the
// batch with a reason saying so.
struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("The transfer was interrupted on this computer") {}
};

// Reads up to `size` bytes, waiting at most about `timeout` seconds; may
// return fewer or none. Throws std::exception when the line itself fails,
// Interrupted when the owner stops the transfer.
using ReadFn = std::function<Bytes(std::size_t size, double timeout)>;
// Writes all of `data`; throws std::exception when the line fails.
using WriteFn = std::function<void(const Bytes& data, double timeout)>;
enum class WarningKind {
  no_answer,        // a wait brought no answer in time; the sender retries
  end_unconfirmed,  // every file was acknowledged, the end of the batch was not
};
// Told of each wait that brought no answer in time and of a batch counted
// as sent without its end confirmed; the sender goes on by itself and
// reports a failure through the file callback when it gives up.
using WarningCallback = std::function<void(WarningKind kind, const std::string& what)>;

// The serial line's own time-outs: a read returns what has arrived after
// this long, and a write that has not finished by then fails.
inline constexpr std::chrono::seconds LINE_READ_TIMEOUT{10};
inline constexpr std::chrono::seconds LINE_WRITE_TIMEOUT{20};

struct SenderTiming {
  using Clock = std::chrono::steady_clock;
  // One try of a block lasts at most the line's read time-out.
  std::chrono::seconds read_timeout = LINE_READ_TIMEOUT;
  // The longest the receiver may stay without a useful answer.
  std::chrono::seconds answer_limit{60};
  // How long, with every file's end acknowledged, the receiver may take to
  // ask for the closing block (slow receivers take almost 5 s after an
  // EOT), and to answer it; a remote that resets once it has its files
  // does neither.
  std::chrono::seconds end_request_wait{10};
  std::chrono::seconds end_answer_wait{5};
  // How long a receiver that asked for a mode this sender does not speak
  // (checksum or YMODEM-g) may still ask for CRC mode instead.
  std::chrono::seconds other_mode_grace{3};
  // How long the sender leaves the line quiet before each write, once the
  // receiver has lost a block: some receivers (lrzsz's rb) clear their
  // input right after each answer, and a block that arrives before that
  // is thrown away with it.
  std::chrono::milliseconds pause_after_loss{1};
  // How long after a copy's write a request may be one that crossed it on
  // the wire, before anything on the line was measured (a long block takes
  // 90 ms at 115200 baud); the line's own answers may make it longer.
  std::chrono::milliseconds stale_request_floor{500};
  std::function<Clock::time_point()> now = &Clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
  };
};

}  // namespace ymodem
