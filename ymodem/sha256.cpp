/*
 * Computes SHA-256 over bytes that arrive in pieces of any size. add gathers them into 64-byte
 * blocks and compress folds the blocks into the state, by the processor's SHA instructions where
 * they exist and by the plain rounds otherwise; both must leave the same state. finish pads the
 * message through add itself and writes the state out as the digest, which uses the object up:
 * bytes added later would follow the padding.
 */
#include "ymodem/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define YMODEM_SHA256_X86
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace ymodem {

namespace {

constexpr std::array<std::uint32_t, 64> ROUND_CONSTANTS{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> INITIAL_STATE{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// `n` must lie between 1 and 31: a shift by 32 bits is undefined.
constexpr std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Builds the word by shifts, so the result does not depend on the processor's byte order: 61 62 63
// 80 gives 0x61626380.
std::uint32_t big_endian_word(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

// FIPS 180-4, section 6.2.2, one block.
void compress_one_block(sha256_blocks::State& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) w[i] = big_endian_word(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // This copies the state, so the old values are still there to be added once the rounds are done.
  auto [a, b, c, d, e, f, g, h] = state;
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + ROUND_CONSTANTS[i] + w[i];
    const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> worked{a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < state.size(); ++i) state[i] += worked[i];
}

#ifdef YMODEM_SHA256_X86
// All three features are needed, because the function below is compiled to use them and would stop
// on an illegal instruction without them. A processor that does not report a CPUID leaf counts as
// lacking its features.
bool processor_has_sha_instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

// Intel's SHA extensions work on the state as the halves ABEF and CDGH and
// do two rounds an instruction; the message schedule is four words a vector.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_by_sha_extensions(sha256_blocks::State& state,
                                                                           const std::uint8_t* blocks,
                                                                           std::size_t count) {
  // Reverses the bytes within each 32-bit word, as the message words are big-endian and the
  // processor loads them little-endian.
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The vector names read from the highest lane to the lowest. Loading a, b, c, d and swapping
  // neighbours gives CDAB, reversing the other half gives EFGH, and the next two steps join their
  // halves into ABEF and CDGH.
  const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];
    for (int group = 0; group < 16; ++group) {
      // Four vectors hold the last 16 schedule words as a ring; from group 4 on, the slot reused
      // is the one with the oldest words.
      __m128i& w = words[group % 4];
      if (group < 4) {
        w = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), big_endian);
      } else {
        const __m128i& older = words[(group + 1) % 4];
        const __m128i& previous = words[(group + 2) % 4];
        const __m128i& last = words[(group + 3) % 4];
        // Makes four words by the recurrence of the plain version. For group 4, msg1 joins words 0
        // to 3 with the small sigma of words 1 to 4, alignr picks words 9 to 12, and msg2 adds the
        // sigma of the words two places back, including the two it has just made.
        w = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(w, older), _mm_alignr_epi8(last, previous, 4)), last);
      }
      __m128i with_constants = _mm_add_epi32(
          w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&ROUND_CONSTANTS[4 * group])));
      // Two rounds return the new ABEF, while the old ABEF becomes the new CDGH. The variables
      // therefore swap roles here, and the second call swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, with_constants);
      // The instruction takes its two round inputs from the low half, so the upper two are moved
      // down.
      with_constants = _mm_shuffle_epi32(with_constants, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, with_constants);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  // Undoes the lane order of the start: the blend then stores a, b, c, d and the alignr e, f, g,
  // h.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

Sha256::Sha256() : _state(INITIAL_STATE) {}

// On return `_filled` is below 64, and the block holds just the bytes not yet compressed. With 10
// bytes waiting, 100 more first give 54 to complete that block, and the other 46 are kept.
void Sha256::add(std::span<const std::uint8_t> bytes) {
  _length += bytes.size();
  if (_filled > 0) {
    const std::size_t take = std::min(bytes.size(), _block.size() - _filled);
    std::memcpy(_block.data() + _filled, bytes.data(), take);
    _filled += take;
    bytes = bytes.subspan(take);
    // Still short of a block: going on would overwrite the bytes gathered so far.
    if (_filled < _block.size()) return;
    compress(_block.data(), 1);
    _filled = 0;
  }
  const std::size_t whole = bytes.size() / _block.size();
  // Whole blocks are compressed straight from the caller's memory, without a copy.
  if (whole > 0) compress(bytes.data(), whole);
  bytes = bytes.subspan(whole * _block.size());
  std::memcpy(_block.data(), bytes.data(), bytes.size());
  _filled = bytes.size();
}

Sha256Digest Sha256::finish() {
  // Taken before the padding, because add counts the padding bytes into `_length` too.
  const std::uint64_t bits = _length * 8;
  const std::uint8_t one_bit = 0x80;
  // After this byte, zeros follow up to position 56, leaving 8 bytes for the length. "abc" takes 3
  // + 1 + 52 + 8 = 64 bytes, one block; with 56 bytes waiting, the zeros run past the block's end
  // and fill a second one.
  add({&one_bit, 1});
  const std::uint8_t zero = 0;
  while (_filled != 56) add({&zero, 1});
  std::array<std::uint8_t, 8> length{};
  for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // These 8 bytes complete the block, so add compresses it and the state is final.
  add(length);
  Sha256Digest digest{};
  for (std::size_t i = 0; i < _state.size(); ++i) {
    for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<std::uint8_t>(_state[i] >> (24 - 8 * b));
  }
  return digest;
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count) {
  // A firmware file is hashed twice, at the check and as it is sent: the
  // processor's own instructions do it several times faster.
  if (!sha256_blocks::compress_with_sha_instructions(_state, blocks, count)) {
    sha256_blocks::compress_plain(_state, blocks, count);
  }
}

namespace sha256_blocks {

void compress_plain(State& state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) compress_one_block(state, blocks);
}

// On false the state is untouched and the caller must run the plain rounds itself.
bool compress_with_sha_instructions([[maybe_unused]] State& state, [[maybe_unused]] const std::uint8_t* blocks,
                                    [[maybe_unused]] std::size_t count) {
#ifdef YMODEM_SHA256_X86
  // Initialised on the first call only, so the processor is asked once for the whole run.
  static const bool available = processor_has_sha_instructions();
  if (!available) return false;
  compress_by_sha_extensions(state, blocks, count);
  return true;
#else
  return false;
#endif
}

}  // namespace sha256_blocks

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    // The high half comes first and a leading zero is kept: 0x0a gives "0a".
    text += HEX[byte >> 4];
    text += HEX[byte & 0xF];
  }
  return text;
}

}  // namespace ymodem
