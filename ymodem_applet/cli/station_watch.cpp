/*
 * Finds arrived and departed ports by comparing name lists both ways, and saves needless listings
 * by watching a folder's modification time; each answer depends on state the previous call left.
 */
#include "ymodem_applet/cli/station_watch.h"

#include <algorithm>

namespace {

// The names of `from` that `other` lacks, in the order of `from`.
PortList missing_from(const PortList& from, const PortList& other) {
  PortList names;
  for (const std::string& name : from) {
    if (std::find(other.begin(), other.end(), name) == other.end()) names.push_back(name);
  }
  return names;
}

}  // namespace

PortWatch::Changes PortWatch::update(const PortList& now) {
  Changes changes{missing_from(now, _previous), missing_from(_previous, now)};
  _previous = now;
  return changes;
}

bool DeviceFolderCheck::ports_may_have_changed(Clock::time_point now) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(_folder, error);
  if (error) return true;
  if (modified != _seen) {
    _seen = modified;
    _look_until = now + LOOK_AFTER_CHANGE;
  }
  // With a look each second, a single change seen at second 12 gives true through 16, then not
  // again until 26.
  if (now < _look_until || !_last_look || now - *_last_look >= LOOK_AT_LEAST_EVERY) {
    _last_look = now;
    return true;
  }
  return false;
}
