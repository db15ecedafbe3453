// Why a serial port could not be opened, as facts that a log record and a
// person's failure screen can both be made from: the port, the kind of
// failure, the system's own words and, on Linux, the group that grants access.
#pragma once

#include <QSerialPort>
#include <string>

enum class PortOpenCause { not_found, in_use, no_permission, other };

struct PortOpenFailure {
  std::string port;
  PortOpenCause cause = PortOpenCause::other;
  std::string system_text;  // the serial port library's error text
  std::string group;        // Linux: the group owning the device, when this user may not open it
};

// What a failed open of `port` means, from the port's error and this user's access.
PortOpenFailure classify_open_failure(const std::string& port, QSerialPort::SerialPortError error,
                                      const std::string& system_text);

// The log record's text: "Could not open /dev/ttyACM0: <system text> (<kind>)."
// and, where the user lacks access, how to join the owning group.
std::string describe_open_failure(const PortOpenFailure& failure);
