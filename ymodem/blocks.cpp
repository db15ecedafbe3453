/*
 * Turns file details and data chunks into the bytes the sender writes. header_block has
 * header_payload build the text, picks a block size that leaves a NUL after it, and hands both to
 * frame_block. Nothing here keeps state between calls.
 */
#include "ymodem/blocks.h"

#include <algorithm>
#include <charconv>

#include "ymodem/crc16.h"

namespace ymodem {

Bytes frame_block(std::uint8_t number, std::span<const std::uint8_t> payload,
                  std::size_t block_size, std::uint8_t pad) {
  Bytes block;
  block.reserve(block_size + BLOCK_OVERHEAD);
  block.push_back(block_size == LONG_BLOCK ? STX : SOH);
  block.push_back(number);
  block.push_back(static_cast<std::uint8_t>(0xFF - number));
  // A payload longer than block_size is cut here without an error, so callers split data first.
  const std::size_t used = std::min(payload.size(), block_size);
  block.insert(block.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(used));
  block.resize(3 + block_size, pad);
  // The CRC covers payload and padding, not the three leading bytes, and goes out high byte first.
  const std::uint16_t crc = crc16_xmodem(std::span(block).subspan(3, block_size));
  block.push_back(static_cast<std::uint8_t>(crc >> 8));
  block.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  return block;
}

namespace {

template <typename Number>
void append_number(Bytes& out, Number value, int base) {
  // Room enough: a 64-bit value takes at most 22 octal digits plus a sign.
  char digits[32];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value, base).ptr;
  out.insert(out.end(), digits, end);
}

}  // namespace

std::optional<Bytes> header_payload(const FileInfo& file) {
  Bytes payload(file.name.begin(), file.name.end());
  payload.push_back(0);
  append_number(payload, file.size, 10);
  payload.push_back(' ');
  append_number(payload, file.mtime, 8);
  payload.push_back(' ');
  append_number(payload, file.mode, 8);
  // The receiver needs at least one NUL after the fields to end them.
  if (payload.size() >= LONG_BLOCK) return std::nullopt;
  return payload;
}

std::optional<Bytes> header_block(const FileInfo& file) {
  const auto payload = header_payload(file);
  if (!payload) return std::nullopt;
  // 127 bytes still leave one NUL in a short block; 128 need the long one.
  const std::size_t size = payload->size() < SHORT_BLOCK ? SHORT_BLOCK : LONG_BLOCK;
  return frame_block(0, *payload, size, 0);
}

Bytes end_of_batch_block() { return frame_block(0, {}, SHORT_BLOCK, 0); }

}  // namespace ymodem
