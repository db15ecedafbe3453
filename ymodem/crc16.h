// CRC-16/XMODEM (polynomial 0x1021, initial value 0), the check value of
// every YMODEM block sent in CRC mode.
#pragma once

#include <cstdint>
#include <span>

namespace ymodem {

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> data);

}  // namespace ymodem
