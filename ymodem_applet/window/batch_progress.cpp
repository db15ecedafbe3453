#include "ymodem_applet/window/batch_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace {

// Below these, the rate is mostly the start's hand-shake.
constexpr std::chrono::seconds MIN_ELAPSED_FOR_ESTIMATE{3};
constexpr double MIN_FRACTION_FOR_ESTIMATE = 0.02;

std::optional<int> leading_number(std::string_view& text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{}) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

bool skip(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Rounded so that the figure does not flicker: to 5 s under a minute, to
// the minute above ten.
std::string duration_text(std::chrono::seconds left) {
  const long long rounded = std::max<long long>(5, (left.count() + 4) / 5 * 5);
  if (rounded < 60) return std::to_string(rounded) + " s";
  if (rounded >= 600) return std::to_string((rounded + 30) / 60) + " min";
  const long long seconds = rounded % 60;
  return std::to_string(rounded / 60) + " min" + (seconds != 0 ? " " + std::to_string(seconds) + " s" : "");
}

}  // namespace

std::optional<SendingFile> sending_file(std::string_view status) {
  if (!skip(status, "Sending ")) return std::nullopt;
  const std::optional<int> number = leading_number(status);
  if (!number || !skip(status, " of ")) return std::nullopt;
  const std::optional<int> count = leading_number(status);
  if (!count || !status.empty() || *number < 1 || *number > *count) return std::nullopt;
  return SendingFile{*number - 1, *count};
}

void BatchProgress::file_started(const SendingFile& file, Clock::time_point now) {
  if (!_started) _started = now;
  _file = file;
  _file_fraction = 0.0;
}

void BatchProgress::file_fraction(double fraction) { _file_fraction = std::clamp(fraction, 0.0, 1.0); }

double BatchProgress::fraction() const {
  if (_file.count <= 0) return 0.0;
  return std::clamp(weight_before(_file.index) + _file_fraction * weight_of(_file.index), 0.0, 1.0);
}

std::optional<std::chrono::seconds> BatchProgress::time_left(Clock::time_point now) const {
  if (!_started) return std::nullopt;
  const double done = fraction();
  const std::chrono::duration<double> elapsed = now - *_started;
  if (elapsed < MIN_ELAPSED_FOR_ESTIMATE || done < MIN_FRACTION_FOR_ESTIMATE) return std::nullopt;
  const double left = elapsed.count() * (1.0 - done) / done;
  return std::chrono::seconds(static_cast<long long>(std::ceil(left)));
}

double BatchProgress::weight_before(int index) const {
  double sum = 0;
  for (int i = 0; i < index; ++i) sum += weight_of(i);
  return sum;
}

double BatchProgress::weight_of(int index) const {
  const bool sizes_fit = static_cast<int>(_sizes.size()) == _file.count;
  const std::uint64_t total = sizes_fit ? std::accumulate(_sizes.begin(), _sizes.end(), std::uint64_t{0}) : 0;
  if (total == 0) return 1.0 / _file.count;
  return static_cast<double>(_sizes[static_cast<std::size_t>(index)]) / static_cast<double>(total);
}

std::string progress_line(double fraction, std::optional<std::chrono::seconds> left) {
  // Never 100 % before the end: the last block's answer is what counts.
  const int percent = std::clamp(static_cast<int>(std::floor(fraction * 100)), 0, 100);
  std::string line = std::to_string(percent) + " %";
  if (left) line += " · about " + duration_text(*left) + " left";
  return line;
}
