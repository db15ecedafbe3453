// The station's bookkeeping in words: the line of each remote's start and
// end, the running count of remotes updated and failed, and the exit
// status that the count gives.
#pragma once

#include <string>

// The local time of day, 14:03:22, that starts each line.
std::string clock_time();

// "<time> <remote> started", "<time> <remote> done in 12.3 s",
// "<time> <remote> failed: <reason>", the remote named by its port and
// serial number (usb_ports.h).
std::string started_line(const std::string& remote);
std::string done_line(const std::string& remote, double seconds);
std::string failed_line(const std::string& remote, const std::string& reason);

class StationTally {
 public:
  void count(bool succeeded) { ++(succeeded ? _updated : _failed); }
  // Remotes found but left before their transfer could start: the station
  // was stopped during their delay.
  void count_not_started(int remotes) { _not_started += remotes; }

  // "updated 7, failed 1"
  std::string count_line() const;
  // "stopped: updated 7, failed 1", and how many were not started.
  std::string summary_line() const;
  // 0 when every remote found was updated, 1 otherwise: a script that reads
  // only the status must not take a remote left in its delay for updated.
  int exit_status() const { return _failed == 0 && _not_started == 0 ? 0 : 1; }

 private:
  int _updated = 0;
  int _failed = 0;
  int _not_started = 0;
};
