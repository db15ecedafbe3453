// Why a serial port could not be opened, as plain facts that a log record
// and a person's failure screen can both be made from: the port, the kind
// of failure, the system's own words and, on Linux, who owns the device
// and whether joining its group would let this user open it. Free of Qt, so
// that whoever only reads the facts pulls in none of the serial library.
#pragma once

#include <optional>
#include <string>

// not_serial: the name is a file, a folder or a device that is no serial
// port (/dev/null), which a person may give the tool by mistake.
enum class PortOpenCause { not_found, in_use, no_permission, not_serial, other };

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
