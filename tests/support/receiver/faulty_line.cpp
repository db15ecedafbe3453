// Fault injection on both directions of the line. Faults are drawn per byte
// in the order the bytes pass, so a run depends on the seed and the traffic,
// not on how reads happen to be split.
#include "tests/support/receiver/faulty_line.h"

#include <thread>
#include <vector>

namespace test_receiver {

FaultyLine::Fault FaultyLine::FaultSource::next() {
  if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) >= rate_) return Fault::none;
  switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
    case 0: return Fault::drop;
    case 1: return Fault::flip;
    default: return Fault::delay;
  }
}

std::uint8_t FaultyLine::FaultSource::flipped(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte ^
                                   (1u << std::uniform_int_distribution<int>(0, 7)(random_)));
}

void FaultyLine::FaultSource::pause() {
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 5)(random_)));
}

FaultyLine::FaultyLine(Line& line, double fault_rate, std::uint64_t seed)
    : line_(line), inbound_(fault_rate, seed), outbound_(fault_rate, seed ^ 0x9E3779B97F4A7C15u) {}

std::size_t FaultyLine::read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) {
  std::size_t kept = 0;
  // Dropping every byte of a read must not look like silence to the caller.
  while (kept == 0) {
    const std::size_t got = line_.read_some(out, timeout);
    if (got == 0) return 0;
    for (std::size_t i = 0; i < got; ++i) {
      switch (inbound_.next()) {
        case Fault::drop: continue;
        case Fault::flip: out[i] = inbound_.flipped(out[i]); break;
        case Fault::delay: inbound_.pause(); break;
        case Fault::none: break;
      }
      out[kept++] = out[i];
    }
  }
  return kept;
}

void FaultyLine::write(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> pending;
  for (std::uint8_t byte : bytes) {
    switch (outbound_.next()) {
      case Fault::drop: continue;
      case Fault::flip: byte = outbound_.flipped(byte); break;
      case Fault::delay:
        // The bytes before the pause must leave before it, or nothing is delayed.
        line_.write(pending);
        pending.clear();
        outbound_.pause();
        break;
      case Fault::none: break;
    }
    pending.push_back(byte);
  }
  line_.write(pending);
}

}  // namespace test_receiver
