/*
 * Keeps the latest byte report and the batch's start time, and works out the share done and the
 * time left from them on request. Callers pass in the current time, and no estimate comes before
 * file_started. The wording is separate and holds no state.
 */
#include "ymodem_applet/window/batch_progress.h"

#include <algorithm>
#include <cmath>

#include "ymodem_applet/engine/batch_pace.h"

namespace {

// Below these, the rate is mostly the start's hand-shake.
constexpr std::chrono::seconds MIN_ELAPSED_FOR_ESTIMATE{3};
constexpr double MIN_FRACTION_FOR_ESTIMATE = 0.02;

// Rounded so that the figure does not flicker: to 5 s under a minute, to
// the minute above ten.
std::string duration_text(std::chrono::seconds left) {
  // Rounds up to a multiple of 5, at least 5: 77 s gives 81 / 5 * 5 = 80, shown as "1 min 20 s".
  const long long rounded = std::max<long long>(5, (left.count() + 4) / 5 * 5);
  if (rounded < 60) return std::to_string(rounded) + " s";
  if (rounded >= 600) return std::to_string((rounded + 30) / 60) + " min";
  const long long seconds = rounded % 60;
  return std::to_string(rounded / 60) + " min" + (seconds != 0 ? " " + std::to_string(seconds) + " s" : "");
}

}  // namespace

void BatchProgress::file_started(Clock::time_point now) {
  // Later files keep the first start, so the elapsed time spans the whole batch.
  if (!_started) _started = now;
}

void BatchProgress::bytes_sent(const BytesSent& bytes) {
  // A repeated report with an unchanged count does not end the silence.
  if (bytes.sent != _bytes.sent) _silent = false;
  _bytes = bytes;
}

double BatchProgress::fraction() const {
  // Before the first report the total may be zero; this avoids dividing by it.
  if (_bytes.total == 0) return 0.0;
  return std::clamp(static_cast<double>(_bytes.sent) / static_cast<double>(_bytes.total), 0.0, 1.0);
}

std::optional<std::chrono::seconds> BatchProgress::time_left(Clock::time_point now) const {
  if (!_started || _silent) return std::nullopt;
  const std::chrono::duration<double> elapsed = now - *_started;
  if (elapsed < MIN_ELAPSED_FOR_ESTIMATE || fraction() < MIN_FRACTION_FOR_ESTIMATE) return std::nullopt;
  const std::optional<std::chrono::duration<double>> left = time_left_at_pace(_bytes, elapsed);
  if (!left) return std::nullopt;
  return std::chrono::seconds(static_cast<long long>(std::ceil(left->count())));
}

std::string progress_line(double fraction, std::optional<std::chrono::seconds> left, bool remote_silent) {
  // Never 100 % before the end: the last block's answer is what counts.
  const int percent = std::clamp(static_cast<int>(std::floor(fraction * 100)), 0, 100);
  std::string line = std::to_string(percent) + " %";
  // Silence wins even when an estimate is passed in.
  if (remote_silent) {
    line += " · time left unknown";
  } else if (left) {
    line += " · about " + duration_text(*left) + " left";
  }
  return line;
}
