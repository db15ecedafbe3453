#include "ymodem/crc16.h"

#include <array>

namespace ymodem {

namespace {

// One step of the polynomial division per possible high byte, so that a
// 1 KiB block costs 1024 table lookups rather than 8192 shifts.
constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t crc = static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> TABLE = make_table();

}  // namespace

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ TABLE[((crc >> 8) ^ byte) & 0xFF]);
  }
  return crc;
}

}  // namespace ymodem
