/*
 * Passes 1 itself unchanged, while 1.01 is logged and comes back empty.
 */
#include "ymodem_applet/window/progress_fraction.h"

std::optional<double> accepted_fraction(double fraction, const Logger& logger) {
  if (fraction > 1) {
    logger.error("Progress update somehow larger than 1");
    return std::nullopt;
  }
  return fraction;
}
