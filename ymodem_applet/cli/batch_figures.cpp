#include "ymodem_applet/cli/batch_figures.h"

#include <algorithm>
#include <cstdio>

#include "ymodem_applet/engine/batch_pace.h"

double percent_sent(const BytesSent& bytes) {
  if (bytes.total == 0) return 0.0;
  return 100.0 * static_cast<double>(bytes.sent) / static_cast<double>(bytes.total);
}

std::string minutes_and_seconds(std::chrono::duration<double> duration) {
  const auto seconds = static_cast<long>(std::max(duration.count(), 0.0));
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

std::optional<std::string> time_left(const BytesSent& bytes, std::chrono::duration<double> elapsed) {
  const std::optional<std::chrono::duration<double>> left = time_left_at_pace(bytes, elapsed);
  if (!left) return std::nullopt;
  return minutes_and_seconds(*left) + " left";
}
