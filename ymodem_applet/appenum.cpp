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
  char digits[64];
  const double number = std::get<double>(data);
  const auto end = std::to_chars(std::begin(digits), std::end(digits), number,
                                 std::chars_format::fixed).ptr;
  std::string text(digits, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}
