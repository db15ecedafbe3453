// How quickly this line has answered a block: the shortest time from the
// write of a block to its ACK, for short and for long blocks. An ACK comes
// after the block's time on the wire, one round trip and the receiver's own
// work, so that time is an upper bound of the wire and the round trip; a
// request that crossed a copy on the wire cannot come later than that.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

#include "ymodem/transport.h"

namespace ymodem {

class RoundTrips {
 public:
  using Duration = SenderTiming::Clock::duration;

  void take(std::size_t block_length, Duration write_to_ack) {
    std::optional<Duration>& fastest = _fastest[length_class(block_length)];
    fastest = std::min(fastest.value_or(write_to_ack), write_to_ack);
  }

  // How long after a copy's write a stale request may still arrive: the
  // fastest answer seen to a block of its length, and never less than the
  // floor, which holds before anything was measured and leaves room for
  // the delays of this computer in reading the line.
  Duration stale_window(std::size_t block_length, const SenderTiming& timing) const {
    const Duration floor = timing.stale_request_floor;
    const std::optional<Duration>& fastest = _fastest[length_class(block_length)];
    return fastest ? std::max<Duration>(floor, *fastest) : floor;
  }

 private:
  // A framed short block: 128 bytes of payload and 5 of framing.
  static constexpr std::size_t SHORT_LENGTH = 133;
  static std::size_t length_class(std::size_t block_length) { return block_length > SHORT_LENGTH ? 1 : 0; }
  std::optional<Duration> _fastest[2];
};

}  // namespace ymodem
