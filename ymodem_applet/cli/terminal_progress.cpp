/*
 * Turns a batch's events into one live line and a closing summary. on_event() stores the newest
 * file and byte counts, then draw() builds the line with live_line(), cuts it with fitted() to the
 * width asked for at that moment and hands it to the screen. UPDATE_STATE has to come first: it
 * sets the start time and _running, without which finish() writes nothing. These fields have no
 * lock, so calls must not overlap.
 */
#include "ymodem_applet/cli/terminal_progress.h"

#include <algorithm>
#include <cstdio>

#include "ymodem_applet/cli/batch_figures.h"
#include "ymodem_applet/cli/text_columns.h"

namespace {

constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};
// Below this a name shortened apart from another's ("...us...") could not
// show where they differ: the bytes go first.
constexpr int MIN_NAME_COLUMNS = 8;

std::string format(const char* pattern, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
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
    // The 3 stands for the space before the name and the two after it. At 80 columns room is 77;
    // "file 2 of 3" takes 11, so figures of 45 columns leave 77 - 11 - 3 - 45 = 18 for the name.
    const int room_for_name = room - text_columns(position) - 3 - text_columns(shown);
    if (room_for_name >= MIN_NAME_COLUMNS) return position + " " + shorten_apart(name, earlier_names, room_for_name) + "  " + shown;
  }
  return first_columns(position + "  " + (short_figures.empty() ? figures : short_figures), room);
}

void TerminalProgress::on_event(ProgressEvents event, const ProgressData& data, Clock::time_point now) {
  switch (event) {
    case ProgressEvents::UPDATE_STATE:
      // _running is still false at the batch's first file, which has no predecessor. The names
      // kept have already been through printable(), so they compare with the name as it is shown.
      if (_running && !_file.name.empty()) _earlier_names.push_back(_file.name);
      _file = std::get<FileStarted>(data);
      _file.name = printable(_file.name);
      _bytes.total = _file.batch_size;
      if (!_running) _started = now;
      _running = true;
      return draw(now, true);
    case ProgressEvents::UPDATE_PP:
      _bytes = std::get<BytesSent>(data);
      return draw(now, false);
    case ProgressEvents::ABORTED: _failure = to_text(data); return;
    case ProgressEvents::SUCCESS:
    case ProgressEvents::FOUND_USB: return;
  }
}

LiveLine TerminalProgress::live_line(Clock::time_point now) const {
  const std::chrono::duration<double> elapsed = now - _started;
  // The first draw comes at the very moment stored in _started, so elapsed is zero there and must
  // not be divided by.
  const double speed = elapsed.count() > 0 ? static_cast<double>(_bytes.sent) / elapsed.count() : 0;
  const std::string percent = format("%.0f%%", percent_sent(_bytes));
  std::string pace = format("%.1f KiB/s", speed / 1024);
  if (const std::optional<std::string> left = time_left(_bytes, elapsed)) pace += "  " + *left;
  return {"file " + std::to_string(_file.index + 1) + " of " + std::to_string(_file.count), _file.name,
          percent + "  " + std::to_string(_bytes.sent) + " of " + std::to_string(_bytes.total) + " bytes  " + pace,
          percent + "  " + pace, _earlier_names};
}

void TerminalProgress::draw(Clock::time_point now, bool always) {
  // A skipped draw loses nothing: the counts are already stored, and the next draw shows the
  // newest ones. A new file passes always, so its name appears at once.
  if (!always && now - _drawn < REDRAW_INTERVAL) return;
  _drawn = now;
  _screen.show(live_line(now).fitted(_width()));
}

void TerminalProgress::finish(bool succeeded, Clock::time_point now) {
  if (!_running) return;
  const double elapsed = seconds_between(_started, now);
  const std::string outcome = succeeded ? "done" : "failed" + (_failure.empty() ? "" : ": " + _failure);
  // A failed batch gives the count from its last UPDATE_PP, a successful one the whole total.
  _screen.close_with(std::to_string(_file.count) + " files, " +
                     std::to_string(succeeded ? _bytes.total : _bytes.sent) + " bytes, " + format("%.1f s", elapsed) +
                     ": " + outcome);
}
