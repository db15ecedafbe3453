// Explains why a serial port could not be opened, in words a person can
// act on: the port's own reason and, on Linux, the group that grants access.
#pragma once

#include <string>

std::string describe_open_failure(const std::string& port, const std::string& reason);
