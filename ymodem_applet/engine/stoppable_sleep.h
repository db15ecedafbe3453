// A sleep that a stop cuts short. It looks at the stop between short
// slices of sleep rather than waiting on a condition variable that the
// stop wakes: that wait, built for Windows with MinGW-w64, now and then
// missed its wake and its time-out alike under Wine, and the process
// never ended.
#pragma once

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <thread>

inline constexpr std::chrono::milliseconds STOP_LOOK_INTERVAL{20};

// Sleeps for `delay`, or less once `stop` is requested (within one look).
inline void sleep_unless_stopped(std::chrono::milliseconds delay, const std::stop_token& stop) {
  const auto end = std::chrono::steady_clock::now() + delay;
  for (auto now = std::chrono::steady_clock::now(); now < end && !stop.stop_requested();
       now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, STOP_LOOK_INTERVAL));
  }
}
