/*
 * Wraps the caller's read and write functions with deadlines and watches the incoming bytes for a
 * cancel. Both await and arrived pass each byte they look at through take_cancel, which remembers
 * in `_after_can` whether the last one was CAN and throws on the second in a row.
 */
#include "ymodem/line.h"

#include <algorithm>

#include "ymodem/blocks.h"

namespace ymodem {

void Line::write(const Bytes& data) {
  _write(data, static_cast<double>(LINE_WRITE_TIMEOUT.count()));
}

std::optional<std::uint8_t> Line::await(std::span<const std::uint8_t> wanted, TimePoint deadline,
                                        const std::string& waiting_for) {
  // A CAN seen before this wait does not pair with one that arrives during it.
  _after_can = false;
  while (now() < deadline) {
    // In whole milliseconds, rounded up: a line that waits whole
    // milliseconds would return at once from less, and the wait would spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<SenderTiming::Clock::duration>(deadline - now(), _timing.read_timeout));
    // Asks for one byte only, so that bytes behind the wanted one stay on the line for the next
    // read.
    const Bytes got = _read(1, std::chrono::duration<double>(left).count());
    if (got.empty()) {
      if (!waiting_for.empty()) warn(WarningKind::no_answer, "No answer from the receiver while waiting for " + waiting_for);
      return std::nullopt;
    }
    for (std::uint8_t byte : got) {
      // Comes before the match, so a second CAN ends the batch even if CAN is among the wanted
      // bytes.
      take_cancel(byte);
      if (std::ranges::find(wanted, byte) != wanted.end()) return byte;
    }
  }
  return std::nullopt;
}

bool Line::arrived(std::uint8_t wanted) {
  bool found = false;
  // Keeps reading until nothing is left, even after a match, so the bytes found here are gone for
  // a later await.
  for (Bytes got = _read(WAITING_READ, 0.0); !got.empty(); got = _read(WAITING_READ, 0.0)) {
    for (std::uint8_t byte : got) {
      take_cancel(byte);
      found = found || byte == wanted;
    }
  }
  return found;
}

void Line::take_cancel(std::uint8_t byte) {
  if (byte == CAN && _after_can) throw BatchFailure(FailureKind::cancelled, "The receiver cancelled the transfer", false);
  _after_can = byte == CAN;
}

void Line::warn(WarningKind kind, const std::string& what) const {
  if (_on_warning) _on_warning(kind, what);
}

}  // namespace ymodem
