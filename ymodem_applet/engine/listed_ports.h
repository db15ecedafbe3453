// A port list read from a file, one port a line, in place of the system's
// enumeration: the demo's simulated remotes are pseudo-terminals, which the
// system does not list as serial ports. The demo plugs a remote in by
// writing its port into the file and unplugs it by taking the line out.
#pragma once

#include <filesystem>

#include "ymodem_applet/engine/serial_ports.h"

// Reads `file` at each call; a file not written yet lists no port.
PortEnumerator ports_listed_in(std::filesystem::path file);
