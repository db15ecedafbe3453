// A warning said again and again while the remote is silent (each wait
// that brought no answer) is logged once; while it goes on, its count is
// logged at most once every REPEAT_INTERVAL. The series ends, and the next
// warning is logged at once again, with the next event of the transfer or
// another warning.
#pragma once

#include <chrono>
#include <string>

#include "ymodem_applet/engine/logging.h"

class RepeatedWarning {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds REPEAT_INTERVAL{30};

  explicit RepeatedWarning(Logger logger) : _logger(std::move(logger)) {}

  void warn(const std::string& text, Clock::time_point now = Clock::now());
  void end_series();

 private:
  Logger _logger;
  std::string _text;
  int _count = 0;
  Clock::time_point _last_logged{};
};
