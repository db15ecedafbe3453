/*
 * Words the station's results: the lines about one remote begin with the local time, while the two
 * tally lines carry none and leave it to the caller.
 */
#include "ymodem_applet/cli/station_tally.h"

#include <QTime>
#include <cstdio>

std::string clock_time() { return QTime::currentTime().toString("HH:mm:ss").toStdString(); }

std::string started_line(const std::string& port) { return clock_time() + " " + port + " started"; }

std::string done_line(const std::string& port, double seconds) {
  char text[32];
  // One decimal is kept, so 12.34 gives "12.3".
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return clock_time() + " " + port + " done in " + text + " s";
}

std::string failed_line(const std::string& port, const std::string& reason) {
  return clock_time() + " " + port + " failed: " + reason;
}

std::string StationTally::count_line() const {
  return "updated " + std::to_string(_updated) + ", failed " + std::to_string(_failed);
}

std::string StationTally::summary_line() const {
  std::string line = "stopped: " + count_line();
  // With 7 updated, 1 failed and 2 waiting: "stopped: updated 7, failed 1, not started 2".
  if (_not_started > 0) line += ", not started " + std::to_string(_not_started);
  return line;
}
