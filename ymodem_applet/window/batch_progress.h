// How far a batch has got, by its bytes acknowledged, and the time left
// once the rate so far allows an estimate. Free of widgets, so it is
// tested by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ymodem_applet/appenum.h"

class BatchProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // A file is on its way; the first one starts the clock.
  void file_started(Clock::time_point now);
  // Bytes that moved end a silence of the remote.
  void bytes_sent(const BytesSent& bytes);
  // The remote has stopped answering: the time left is not known until
  // bytes move again.
  void remote_silent() { _silent = true; }
  bool is_silent() const { return _silent; }
  // The batch's bytes acknowledged so far, as a fraction from 0 to 1.
  double fraction() const;
  // Nothing until the batch has run long enough, and got far enough, for
  // the rate so far to say something, nor while the remote is silent.
  std::optional<std::chrono::seconds> time_left(Clock::time_point now) const;

 private:
  std::optional<Clock::time_point> _started;
  BytesSent _bytes;
  bool _silent = false;
};

// "40 %", and "40 % · about 1 min 20 s left" once the time left is known;
// "40 % · time left unknown" while the remote is silent.
std::string progress_line(double fraction, std::optional<std::chrono::seconds> left, bool remote_silent = false);
