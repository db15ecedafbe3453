// The check of an UPDATE_PP fraction before the window takes it.
#pragma once

#include <optional>

#include "ymodem_applet/engine/logging.h"

// The fraction, or nothing, with the error logged on `logger`, for a
// number above 1 (0 and below pass).
std::optional<double> accepted_fraction(double fraction, const Logger& logger);
