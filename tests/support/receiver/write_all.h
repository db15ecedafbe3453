// write() until every byte is out, for the tty and the output files alike:
// a short write is normal on both and must not lose data.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>

#include "tests/support/posix_error.h"

namespace test_receiver {

// Throws "Writing <name>: <reason>" on failure.
inline void write_all(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) test_support::throw_errno("Writing " + name);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

}  // namespace test_receiver
