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

std::string to_text(double fraction) {
  // Shortest text that reads back as the same number, as a decimal
  // fraction, so that 1 shows as 1.0 and 0.25 as 0.25.
  // The longest fixed text of a double (about 1e308, or 1e-324 with its
  // digits) is a few hundred characters; a buffer too short would leave
  // to_chars' result unset and the text made of whatever the buffer held.
  char digits[512];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), fraction,
                                          std::chars_format::fixed);
  if (error != std::errc{}) return std::to_string(fraction);
  std::string text(digits, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string to_text(const ProgressData& data) {
  struct Text {
    std::string operator()(const FileStarted& file) const {
      return "Sending " + std::to_string(file.index + 1) + " of " + std::to_string(file.count);
    }
    std::string operator()(const BytesSent& bytes) const { return to_text(bytes.file_fraction); }
    std::string operator()(const PortFound& found) const { return found.port; }
    std::string operator()(const TransferEnded& end) const {
      return end.failure ? end.failure->reason : std::string("Finished Update");
    }
  };
  return std::visit(Text{}, data);
}
