/*
 * Splits a block by its length and records each check as a flag, so a damaged block still comes
 * back and the caller decides what to do with it.
 */
#include "tests/support/ymodem_frame.h"

#include "ymodem/blocks.h"
#include "ymodem/crc16.h"

namespace test_support {

std::optional<Frame> parse_frame(std::span<const std::uint8_t> bytes) {
  using namespace ymodem;
  const bool short_size = bytes.size() == SHORT_BLOCK + BLOCK_OVERHEAD;
  if (!short_size && bytes.size() != LONG_BLOCK + BLOCK_OVERHEAD) return std::nullopt;
  Frame frame;
  frame.start = bytes[0];
  frame.number = bytes[1];
  frame.payload = bytes.subspan(3, bytes.size() - BLOCK_OVERHEAD);
  frame.start_fits = frame.start == (short_size ? SOH : STX);
  // Number 5 needs the complement 0xFA, as 255 - 5 = 250.
  frame.complement_holds = bytes[2] == static_cast<std::uint8_t>(0xFF - frame.number);
  const auto crc = static_cast<std::uint16_t>(bytes[bytes.size() - 2] << 8 | bytes.back());
  frame.crc_holds = crc16_xmodem(frame.payload) == crc;
  return frame;
}

}  // namespace test_support
