// One YMODEM block as it travels on the line: start byte (SOH or STX),
// number, the number's complement, payload, CRC-16 high byte first. The
// test receivers and the fuzz checker read blocks through this one parser,
// so they cannot disagree about what an intact block is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace test_support {

struct Frame {
  std::uint8_t start = 0;
  std::uint8_t number = 0;
  std::span<const std::uint8_t> payload;  // views the parsed bytes
  bool start_fits = false;                // SOH before 128 bytes, STX before 1024
  bool complement_holds = false;
  bool crc_holds = false;
};

// The payload is sized by the length of `bytes`; nullopt when that is not
// the length of a 128- or 1024-byte block.
std::optional<Frame> parse_frame(std::span<const std::uint8_t> bytes);

}  // namespace test_support
