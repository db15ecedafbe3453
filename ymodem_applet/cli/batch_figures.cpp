#include "ymodem_applet/cli/batch_figures.h"

#include <algorithm>
#include <cstdio>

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
  if (bytes.sent == 0 || elapsed.count() <= 0) return std::nullopt;
  const double left = static_cast<double>(bytes.total - std::min(bytes.sent, bytes.total)) * elapsed.count() /
                      static_cast<double>(bytes.sent);
  return minutes_and_seconds(std::chrono::duration<double>(left)) + " left";
}
