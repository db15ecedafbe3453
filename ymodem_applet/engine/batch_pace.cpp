/*
 * Scales the elapsed time by the ratio of bytes left to bytes sent.
 */
#include "ymodem_applet/engine/batch_pace.h"

#include <algorithm>

std::optional<std::chrono::duration<double>> time_left_at_pace(const BytesSent& bytes,
                                                              std::chrono::duration<double> elapsed) {
  if (bytes.sent == 0 || elapsed.count() <= 0) return std::nullopt;
  // With 30 of 120 bytes sent in 10 s, 90 * 10 / 30 gives 30 s.
  const double left = static_cast<double>(bytes.total - std::min(bytes.sent, bytes.total)) * elapsed.count() /
                      static_cast<double>(bytes.sent);
  return std::chrono::duration<double>(left);
}
