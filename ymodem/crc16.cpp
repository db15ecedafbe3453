#include "ymodem/crc16.h"

#include <array>

namespace ymodem {

namespace {

constexpr std::size_t SLICE = 8;
using Table = std::array<std::uint16_t, 256>;

// TABLES[0][x]: the register after byte x, from a register of 0: one step
// of the polynomial division per possible byte. TABLES[k][x]: the same
// after x and k zero bytes. The CRC is linear, so eight bytes fold into the
// register with eight independent look-ups instead of eight dependent ones;
// the check value is computed before every block is sent, between the
// receiver's acknowledgement and the block, so its speed is the line's.
constexpr std::array<Table, SLICE> make_tables() {
  std::array<Table, SLICE> tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < SLICE; ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr std::array<Table, SLICE> TABLES = make_tables();

std::uint16_t fold_byte(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ TABLES[0][((crc >> 8) ^ byte) & 0xFF]);
}

// The register's two bytes combine with the first two of the eight; each
// byte then counts for as many zero bytes as follow it in the slice.
std::uint16_t fold_slice(std::uint16_t crc, const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(
      TABLES[7][bytes[0] ^ (crc >> 8)] ^ TABLES[6][bytes[1] ^ (crc & 0xFF)] ^ TABLES[5][bytes[2]] ^
      TABLES[4][bytes[3]] ^ TABLES[3][bytes[4]] ^ TABLES[2][bytes[5]] ^ TABLES[1][bytes[6]] ^ TABLES[0][bytes[7]]);
}

}  // namespace

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> data) {
  std::uint16_t crc = 0;
  std::size_t i = 0;
  for (; i + SLICE <= data.size(); i += SLICE) crc = fold_slice(crc, data.data() + i);
  for (; i < data.size(); ++i) crc = fold_byte(crc, data[i]);
  return crc;
}

}  // namespace ymodem
