// The check of an UPDATE_PP fraction before the window takes it: a number
// as it is, a text read as a decimal number. The transfer gives a number;
// a text is what the event's contract also allows, and is checked the same.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "ymodem_applet/engine/logging.h"

using FractionValue = std::variant<double, std::string>;

// The fraction, or nothing, with the error logged on `logger`, for a text
// that is no number or for a number above 1 (0 and below pass).
std::optional<double> accepted_fraction(const FractionValue& value, const Logger& logger);
