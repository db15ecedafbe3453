// The system's serial ports by device name: COM3 on Windows, /dev/ttyACM0
// elsewhere, as the transfer opens them.
#pragma once

#include <functional>
#include <string>
#include <vector>

using PortList = std::vector<std::string>;
// Lists the serial ports by device name; may throw when enumeration fails.
using PortEnumerator = std::function<PortList()>;

// The device names of all serial ports, as the system's enumeration gives them.
PortList system_ports();
