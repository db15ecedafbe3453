// The firmware files' digest: the published test vectors of SHA-256, fed
// in pieces of every kind, and the processor's instructions against the
// plain rounds.
#include "ymodem/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ymodem::Sha256;
namespace blocks = ymodem::sha256_blocks;

// Feeds the text in pieces of at most `piece` bytes, the last one shorter when they do not divide
// evenly. An empty text makes no call to add, so its digest comes from finish alone. `piece` must
// not be 0, or the loop would not advance.
std::string digest_of(const std::string& text, std::size_t piece) {
  Sha256 hash;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::size_t size = std::min(piece, text.size() - at);
    hash.add({reinterpret_cast<const std::uint8_t*>(text.data() + at), size});
  }
  return ymodem::to_hex(hash.finish());
}

TEST(Sha256, GivesThePublishedDigestsWhateverPiecesTheBytesComeIn) {
  const struct {
    std::string text;
    const char* digest;
  } vectors[]{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& vector : vectors) {
    // Pieces of 1 byte pass through the hash's partly filled block, 64 goes in as whole blocks,
    // and 65 hands over one whole block and leaves a byte that the next piece has to complete.
    // 1000000 gives each text in a single call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{55}, std::size_t{63}, std::size_t{64},
                                    std::size_t{65}, std::size_t{1024}, std::size_t{1000000}}) {
      EXPECT_EQ(digest_of(vector.text, piece), vector.digest) << vector.text.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha256, ProcessorInstructionsGiveThePlainRoundsState) {
  // A fixed seed gives the same bytes on each run, so a mismatch can be repeated.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(64 * 37);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
  const blocks::State start{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Beyond one block, the state left by each block has to carry into the next, which a count of 1
  // cannot show.
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{37}}) {
    blocks::State plain = start;
    blocks::compress_plain(plain, data.data(), count);
    blocks::State by_instructions = start;
    if (!blocks::compress_with_sha_instructions(by_instructions, data.data(), count)) {
      EXPECT_EQ(by_instructions, start) << "a processor without the instructions leaves the state alone";
      continue;
    }
    EXPECT_EQ(by_instructions, plain) << count << " blocks";
  }
}

}  // namespace
