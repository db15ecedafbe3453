// Why a serial port could not be opened, as facts that a log record and a
// person's failure screen can both be made from: the port, the kind of
// failure, the system's own words and, on Linux, who owns the device and
// whether joining its group would let this user open it.
#pragma once

#include <QSerialPort>
#include <optional>
#include <string>

enum class PortOpenCause { not_found, in_use, no_permission, other };

// Linux: the device's owner, group and permission bits, as stat() gives them.
struct PortOwnership {
  std::string owner;
  std::string group;
  unsigned gid = 0;
  unsigned mode = 0;  // the permission bits only, as 0660
};

struct PortOpenFailure {
  std::string port;
  PortOpenCause cause = PortOpenCause::other;
  std::string system_text;  // the serial port library's error text
  // Linux, when this user may not open the device: a group that may read
  // and write it and whose members this user could join; empty when none.
  std::string group;
  // Linux, when this user may not open the device: who owns it.
  std::optional<PortOwnership> ownership;
};

// The group whose members may open the device: one that may read and write
// it and is not root's (joining root's group is no fix); empty when none.
std::string joinable_group(const PortOwnership& ownership);

// "root:root, mode 0600", as a person reads the owner of a device.
std::string ownership_text(const PortOwnership& ownership);

// What a failed open of `port` means, from the port's error and this user's access.
PortOpenFailure classify_open_failure(const std::string& port, QSerialPort::SerialPortError error,
                                      const std::string& system_text);

// The log record's text: "Could not open /dev/ttyACM0: <system text> (<kind>)."
// and, where the user lacks access, how access could be had.
std::string describe_open_failure(const PortOpenFailure& failure);
