// The sending side of a YMODEM batch (CRC-16, 1024-byte data blocks),
// driven through the caller's read and write operations. It knows nothing
// of serial ports or threads: a scripted line or a fuzzer can drive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ymodem/blocks.h"

namespace ymodem {

// Reads up to `size` bytes, waiting at most about `timeout` seconds; may
// return fewer or none. Throws std::exception when the line itself fails.
using ReadFn = std::function<Bytes(std::size_t size, double timeout)>;
// Writes all of `data`; throws std::exception when the line fails.
using WriteFn = std::function<void(const Bytes& data, double timeout)>;
// (file index, file name, total packets, packets acknowledged so far).
// A failure of the batch is one call with index -1 and the reason as name.
using FileCallback = std::function<void(int task_idx, const std::string& file_name,
                                        int total_packets, int success_packets)>;
// Told of each read that brought no answer in time; the sender retries on
// its own and reports a failure through the file callback when it gives up.
using ReadErrorCallback = std::function<void(const std::string& what)>;

enum class Protocol { YModem };

struct SenderTiming {
  using Clock = std::chrono::steady_clock;
  // The line's own read time-out; one try of a block lasts at most this.
  std::chrono::seconds read_timeout{10};
  std::chrono::seconds write_timeout{20};
  // The longest the receiver may stay without a useful answer.
  std::chrono::seconds answer_limit{60};
  std::function<Clock::time_point()> now = &Clock::now;
};

inline constexpr int MAX_TRIES = 10;

class Sender {
 public:
  Sender(ReadFn read, WriteFn write, Protocol protocol, ReadErrorCallback on_read_error,
         SenderTiming timing = {});

  // Sends the files in list order as one batch and returns when it has
  // ended. Never throws: every failure ends in one report with index -1.
  void send(const std::vector<std::string>& paths, const FileCallback& on_file);

 private:
  class Batch;

  ReadFn _read;
  WriteFn _write;
  ReadErrorCallback _on_read_error;
  SenderTiming _timing;
};

}  // namespace ymodem
