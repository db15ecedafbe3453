// The bytes of the YMODEM line: control characters and the framing of
// header and data blocks (start byte, number, complement, payload, CRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ymodem/transport.h"

namespace ymodem {

inline constexpr std::uint8_t SOH = 0x01;  // starts a 128-byte block
inline constexpr std::uint8_t STX = 0x02;  // starts a 1024-byte block
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;
inline constexpr std::uint8_t CAN = 0x18;
inline constexpr std::uint8_t CRC_REQUEST = 'C';
inline constexpr std::uint8_t STREAMING_REQUEST = 'G';  // YMODEM-g: blocks without acknowledgements
inline constexpr std::uint8_t DATA_PAD = 0x1A;  // fills the last data block

inline constexpr std::size_t SHORT_BLOCK = 128;
inline constexpr std::size_t LONG_BLOCK = 1024;
inline constexpr std::size_t BLOCK_OVERHEAD = 5;  // start, number, complement, CRC

// One framed block: the payload is padded with `pad` up to `block_size`
// (SHORT_BLOCK or LONG_BLOCK).
Bytes frame_block(std::uint8_t number, std::span<const std::uint8_t> payload,
                  std::size_t block_size, std::uint8_t pad);

struct FileInfo {
  std::string name;        // base name in UTF-8, as the receiver will store it
  std::uint64_t size = 0;  // bytes
  std::int64_t mtime = 0;  // seconds since the epoch
  std::uint32_t mode = 0;  // Unix file mode, type bits included
};

// Payload of header block 0: "name NUL length SP mtime(octal) SP mode(octal)".
// Empty when it does not fit a 1024-byte block.
std::optional<Bytes> header_payload(const FileInfo& file);

// Framed header block 0 for the file: a 128-byte block when the payload
// fits one, otherwise a 1024-byte block.
std::optional<Bytes> header_block(const FileInfo& file);

// The null header block 0 that ends a batch.
Bytes end_of_batch_block();

}  // namespace ymodem
