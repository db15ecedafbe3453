// Random files come from std::mt19937_64, eight bytes per draw; comparison
// reads both files in the same chunks and stops at the first difference.
#include "tests/support/test_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/support/posix_error.h"

namespace test_support {

namespace {

// Makes the files a test sends and checks what arrived. The writer takes its content from the seed
// alone, so the same size and seed give the same file again; the comparer settles existence and
// size before it reads any content, and answers with a text that is empty when the files match.
// This buffer size serves both and must stay a multiple of eight, because the writer fills its
// buffer in whole draws.
constexpr std::size_t chunk = 64 * 1024;

std::ifstream open_for_reading(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw_errno("Opening " + path.string());
  return in;
}

std::string first_difference(std::istream& expected, std::istream& actual) {
  std::array<char, chunk> want{};
  std::array<char, chunk> got{};
  std::uint64_t offset = 0;
  // The count decides, not the stream state: the last, short read sets the fail bit but still
  // delivers bytes to compare. For 300,000 bytes that is four full chunks and then 37,856 bytes.
  while (expected.read(want.data(), want.size()), expected.gcount() > 0) {
    actual.read(got.data(), got.size());
    const auto size = static_cast<std::size_t>(expected.gcount());
    const auto [w, g] = std::mismatch(want.begin(), want.begin() + size, got.begin());
    if (w != want.begin() + size) {
      std::ostringstream text;
      // The offset goes out before std::hex and so stays decimal. The unary plus makes each byte
      // an int, which prints as a number and not as a character.
      text << "first difference at byte " << offset + static_cast<std::uint64_t>(w - want.begin())
           << ": 0x" << std::hex << +static_cast<std::uint8_t>(*w) << " expected, 0x"
           << +static_cast<std::uint8_t>(*g) << " received";
      return text.str();
    }
    offset += size;
  }
  return "";
}

}  // namespace

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw_errno("Creating " + path.string());
  std::mt19937_64 random(seed);
  std::array<char, chunk> buffer{};
  for (std::uint64_t left = size; left > 0;) {
    for (std::size_t i = 0; i < buffer.size(); i += sizeof(std::uint64_t)) {
      const std::uint64_t draw = random();
      std::memcpy(buffer.data() + i, &draw, sizeof draw);
    }
    // The buffer is refilled whole even for a short tail, and only the part still needed is
    // written. Size 0 skips the loop and leaves an empty file.
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    out.write(buffer.data(), static_cast<std::streamsize>(part));
    left -= part;
  }
  // A failed write leaves the stream in a failed state, so this one check also catches errors from
  // the loop.
  if (!out.flush()) throw_errno("Writing " + path.string());
}

std::string compare_files(const std::filesystem::path& expected,
                          const std::filesystem::path& actual) {
  for (const auto& path : {expected, actual}) {
    if (!std::filesystem::exists(path)) return path.string() + " does not exist";
  }
  const auto expected_size = std::filesystem::file_size(expected);
  const auto actual_size = std::filesystem::file_size(actual);
  // With equal sizes ensured here, first_difference can use the expected file's byte count for
  // both.
  if (expected_size != actual_size) {
    return actual.string() + " has " + std::to_string(actual_size) + " bytes, " +
           std::to_string(expected_size) + " expected";
  }
  std::ifstream want = open_for_reading(expected);
  std::ifstream got = open_for_reading(actual);
  const std::string difference = first_difference(want, got);
  return difference.empty() ? "" : actual.string() + ": " + difference;
}

}  // namespace test_support
