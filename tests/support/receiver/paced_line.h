// A pty moves bytes as fast as the processes write them; a serial line
// takes ten bit times a byte. This line holds every answer back until what
// the sender wrote before it would have reached the far end of a real line
// of the given speed, and the answer itself would have reached the sender,
// so that a benchmark over a pty weighs the protocol's turnarounds against
// the line's own time as a real line would.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/receiver/line.h"

namespace test_receiver {

class PacedLine final : public Line {
 public:
  using Clock = std::chrono::steady_clock;

  PacedLine(Line& line, unsigned baud)
      : line_(line), byte_time_(Clock::duration(std::chrono::seconds(BITS_PER_BYTE)) / baud) {}

  std::size_t read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) override {
    const std::size_t got = line_.read_some(out, timeout);
    // Bytes that came in while earlier ones were still on the wire queue
    // behind them; bytes after a pause start the wire anew.
    arrived_by_ = std::max(arrived_by_, Clock::now()) + byte_time_ * got;
    return got;
  }

  void write(std::span<const std::uint8_t> bytes) override {
    std::this_thread::sleep_until(std::max(arrived_by_, Clock::now()) + byte_time_ * bytes.size());
    line_.write(bytes);
  }

 private:
  static constexpr int BITS_PER_BYTE = 10;  // start bit, 8 data bits, stop bit

  Line& line_;
  Clock::duration byte_time_;
  Clock::time_point arrived_by_;
};

}  // namespace test_receiver
