// SHA-256 (FIPS 180-4), fed piece by piece: the sender hashes each file's
// bytes as it frames them, so that what left for the remote can be held
// against the digest the owner checked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ymodem {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The compression of whole 64-byte blocks into the hash's state, by the
// instructions it uses. Both give the same state; the tests hold one
// against the other.
namespace sha256_blocks {

using State = std::array<std::uint32_t, 8>;

void compress_plain(State& state, const std::uint8_t* blocks, std::size_t count);
// By the processor's SHA instructions; returns false, with the state
// untouched, on a processor that has none.
bool compress_with_sha_instructions(State& state, const std::uint8_t* blocks, std::size_t count);

}  // namespace sha256_blocks

class Sha256 {
 public:
  Sha256();
  void add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the hash is spent afterwards.
  Sha256Digest finish();

 private:
  void compress(const std::uint8_t* blocks, std::size_t count);

  sha256_blocks::State _state;
  std::array<std::uint8_t, 64> _block{};
  std::size_t _filled = 0;
  std::uint64_t _length = 0;  // bytes added
};

// The digest in lower-case hexadecimal, as `sha256sum` prints it.
std::string to_hex(const Sha256Digest& digest);

}  // namespace ymodem
