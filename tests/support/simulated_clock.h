// The sender's timing on a simulated clock that a test line owns: its
// waits read the line's time, and its pauses move it on.
#pragma once

#include <chrono>

#include "ymodem/transport.h"

namespace test_support {

inline ymodem::SenderTiming simulated_timing(std::chrono::steady_clock::duration& now) {
  ymodem::SenderTiming timing;
  timing.now = [&now] { return ymodem::SenderTiming::Clock::time_point(now); };
  timing.sleep = [&now](std::chrono::milliseconds pause) { now += pause; };
  return timing;
}

}  // namespace test_support
