// Turns a failed POSIX call into an exception whose message says what was
// being done, e.g. "Opening /tmp/x: Permission denied".
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace test_support {

[[noreturn]] inline void throw_errno(const std::string& doing, int error = errno) {
  throw std::system_error(error, std::generic_category(), doing);
}

}  // namespace test_support
