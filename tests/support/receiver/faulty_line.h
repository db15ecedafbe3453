// A line that damages traffic at random, for fault campaigns: each byte
// read or written is, with a given probability, dropped, has one bit
// flipped or is held back a few milliseconds. One seed gives one sequence of
// faults, so a failing run can be repeated.
#pragma once

#include <cstdint>
#include <random>

#include "tests/support/receiver/line.h"

namespace test_receiver {

class FaultyLine final : public Line {
 public:
  FaultyLine(Line& line, double fault_rate, std::uint64_t seed);

  std::size_t read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) override;
  void write(std::span<const std::uint8_t> bytes) override;

 private:
  enum class Fault { none, drop, flip, delay };

  // Each direction draws from its own generator, so the faults on the bytes
  // one way do not shift with how much traffic went the other way.
  class FaultSource {
   public:
    FaultSource(double rate, std::uint64_t seed) : rate_(rate), random_(seed) {}
    Fault next();
    std::uint8_t flipped(std::uint8_t byte);
    void pause();

   private:
    double rate_ = 0;
    std::mt19937_64 random_;
  };

  Line& line_;
  FaultSource inbound_;
  FaultSource outbound_;
};

}  // namespace test_receiver
