#include "ymodem_applet/appenum.h"

#include <array>
#include <charconv>

std::string_view name(AppState state) {
  static constexpr std::array<std::string_view, 9> names{
      "WELCOME", "WARNING", "PUT_DUT_INUP", "WAIT_PORT", "WAIT_START",
      "UPDATING", "FAILED", "COMPLETED", "END_ENUM"};
  return names.at(static_cast<std::size_t>(value(state)));
}

std::string_view name(ProgressEvents event) {
  static constexpr std::array<std::string_view, 5> names{
      "UPDATE_PP", "ABORTED", "SUCCESS", "UPDATE_STATE", "FOUND_USB"};
  return names.at(static_cast<std::size_t>(value(event)));
}

AppState next(AppState state) {
  const int following = value(state) + 1;
  if (following >= value(AppState::FAILED)) return AppState::PUT_DUT_INUP;
  return static_cast<AppState>(following);
}

AppState prev(AppState state) {
  if (state == AppState::WELCOME) return AppState::WELCOME;
  return static_cast<AppState>(value(state) - 1);
}

std::string to_text(const ProgressData& data) {
  if (const auto* text = std::get_if<std::string>(&data)) return *text;
  // Shortest text that reads back as the same number, as a decimal
  // fraction, so that 1 shows as 1.0 and 0.25 as 0.25.
  // The longest fixed text of a double (about 1e308, or 1e-324 with its
  // digits) is a few hundred characters; a buffer too short would leave
  // to_chars' result unset and the text made of whatever the buffer held.
  char digits[512];
  const double number = std::get<double>(data);
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number,
                                          std::chars_format::fixed);
  if (error != std::errc{}) return std::to_string(number);
  std::string text(digits, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}
