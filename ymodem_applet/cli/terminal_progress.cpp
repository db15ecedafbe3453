#include "ymodem_applet/cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/cli/text_columns.h"

namespace {

constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};

std::string format(const char* pattern, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

std::string duration_text(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  return std::to_string(whole / 60) + ":" + (whole % 60 < 10 ? "0" : "") + std::to_string(whole % 60);
}

double seconds_between(TerminalProgress::Clock::time_point from, TerminalProgress::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A control character in a file's name would move the cursor or break the
// line; it is shown as '?'.
std::string printable(std::string name) {
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

}  // namespace

std::string LiveLine::fitted(int columns) const {
  const std::string whole = position + " " + name + "  " + figures;
  const int room = columns - SPARE_COLUMNS;
  if (columns <= 0 || text_columns(whole) <= room) return whole;
  for (const std::string& shown : {figures, short_figures}) {
    if (shown.empty()) continue;
    const int room_for_name = room - text_columns(position) - 3 - text_columns(shown);
    if (room_for_name >= 4) return position + " " + shorten_to_columns(name, room_for_name) + "  " + shown;
  }
  return first_columns(position + "  " + (short_figures.empty() ? figures : short_figures), room);
}

void TerminalProgress::start_batch(const std::vector<std::filesystem::path>& files) {
  _names.clear();
  _sizes.clear();
  for (const auto& path : files) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    _names.push_back(printable(ymodem::utf8_text(path.filename())));
    _sizes.push_back(error ? 0 : size);
  }
  _total = std::accumulate(_sizes.begin(), _sizes.end(), std::uint64_t{0});
}

void TerminalProgress::on_event(ProgressEvents event, const ProgressData& data, Clock::time_point now) {
  switch (event) {
    case ProgressEvents::UPDATE_STATE: {
      // "Sending i of n": the file changed.
      const std::string& text = std::get<std::string>(data);
      const std::size_t number = std::stoul(text.substr(text.find(' ') + 1));
      _file = std::min(number - 1, _names.empty() ? 0 : _names.size() - 1);
      _fraction = 0;
      if (!_running) _started = now;
      _running = true;
      return draw(now, true);
    }
    case ProgressEvents::UPDATE_PP:
      _fraction = std::get<double>(data);
      return draw(now, false);
    case ProgressEvents::ABORTED: _failure = std::get<std::string>(data); return;
    case ProgressEvents::SUCCESS:
    case ProgressEvents::FOUND_USB: return;
  }
}

std::uint64_t TerminalProgress::bytes_sent() const {
  if (_sizes.empty()) return 0;
  const std::uint64_t done = std::accumulate(_sizes.begin(), _sizes.begin() + static_cast<std::ptrdiff_t>(_file),
                                             std::uint64_t{0});
  return std::min(_total, done + static_cast<std::uint64_t>(_fraction * static_cast<double>(_sizes[_file])));
}

LiveLine TerminalProgress::live_line(Clock::time_point now) const {
  const std::uint64_t sent = bytes_sent();
  const double elapsed = seconds_between(_started, now);
  const double speed = elapsed > 0 ? static_cast<double>(sent) / elapsed : 0;
  const double share = _total > 0 ? 100.0 * static_cast<double>(sent) / static_cast<double>(_total) : 0;
  const std::string percent = format("%.0f%%", share);
  std::string pace = format("%.1f KiB/s", speed / 1024);
  if (speed > 0) pace += "  " + duration_text(static_cast<double>(_total - sent) / speed) + " left";
  return {"file " + std::to_string(_file + 1) + " of " + std::to_string(_names.size()),
          _names.empty() ? std::string() : _names[_file],
          percent + "  " + std::to_string(sent) + " of " + std::to_string(_total) + " bytes  " + pace,
          percent + "  " + pace};
}

void TerminalProgress::draw(Clock::time_point now, bool always) {
  if (!always && now - _drawn < REDRAW_INTERVAL) return;
  _drawn = now;
  _screen.show(live_line(now).fitted(_width()));
}

void TerminalProgress::finish(bool succeeded, Clock::time_point now) {
  if (!_running && _names.empty()) return;
  const double elapsed = _running ? seconds_between(_started, now) : 0;
  const std::string outcome = succeeded ? "done" : "failed" + (_failure.empty() ? "" : ": " + _failure);
  _screen.close_with(std::to_string(_names.size()) + " files, " +
                     std::to_string(succeeded ? _total : bytes_sent()) + " bytes, " + format("%.1f s", elapsed) +
                     ": " + outcome);
}
