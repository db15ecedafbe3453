// The files every transfer test needs: random content of a given size to
// send, a byte-for-byte check of what arrived (both streaming, so files of
// tens of MiB cost no memory), and logs read back for failure messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace test_support {

// The whole file as text, or empty when it cannot be read: for logs that go
// into failure messages.
std::string read_text_file(const std::filesystem::path& path);

// The same size and seed always give the same bytes.
void write_random_file(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed);

// Empty when both files hold the same bytes; otherwise what differs first
// (a missing file, the sizes, or the first differing byte and its offset).
std::string compare_files(const std::filesystem::path& expected,
                          const std::filesystem::path& actual);

}  // namespace test_support
