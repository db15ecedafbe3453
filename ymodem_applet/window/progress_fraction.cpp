#include "ymodem_applet/window/progress_fraction.h"

#include <charconv>

namespace {

std::optional<double> as_number(const FractionValue& value) {
  if (const double* number = std::get_if<double>(&value)) return *number;
  const std::string& text = std::get<std::string>(value);
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<double> accepted_fraction(const FractionValue& value, const Logger& logger) {
  const std::optional<double> fraction = as_number(value);
  if (!fraction) {
    logger.error("Progress Update format wrong");
    return std::nullopt;
  }
  if (*fraction > 1) {
    logger.error("Progress update somehow larger than 1");
    return std::nullopt;
  }
  return fraction;
}
