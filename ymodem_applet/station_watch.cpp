#include "ymodem_applet/station_watch.h"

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
