#include "ymodem/line.h"

#include <algorithm>

namespace ymodem {

void Line::write(const Bytes& data) {
  _write(data, static_cast<double>(_timing.write_timeout.count()));
}

std::optional<std::uint8_t> Line::await(std::span<const std::uint8_t> wanted, TimePoint deadline,
                                        const std::string& waiting_for) {
  _after_can = false;
  while (now() < deadline) {
    const Bytes got = _read(1, static_cast<double>(_timing.read_timeout.count()));
    if (got.empty()) {
      if (_on_read_error) _on_read_error("No answer from the receiver while waiting for " + waiting_for);
      return std::nullopt;
    }
    for (std::uint8_t byte : got) {
      if (byte == CAN && _after_can) throw BatchFailure("The receiver cancelled the transfer", false);
      _after_can = byte == CAN;
      if (std::ranges::find(wanted, byte) != wanted.end()) return byte;
    }
  }
  return std::nullopt;
}

}  // namespace ymodem
