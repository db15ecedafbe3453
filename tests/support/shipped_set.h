// The firmware set the remote ships with, by its files' names and sizes,
// for tests that send a set of the real shape. The stages outside CTest
// write the same set with write_shipped_set in tests/support/stage_cases.sh.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace test_support {

struct ShippedFile {
  const char* name;
  std::uint64_t size;
};

inline constexpr std::array<ShippedFile, 3> SHIPPED_SET{{
    {"stm32wb5x_BLE_Stack_full_extended_fw.bin", 184076},
    {"image_a.sfb", 990320},
    {"image_b.sfb", 378064},
}};

inline constexpr std::uint64_t SHIPPED_SET_BYTES = [] {
  std::uint64_t bytes = 0;
  for (const ShippedFile& file : SHIPPED_SET) bytes += file.size;
  return bytes;
}();

// File i gets the random content of seed i + 1, whatever the folder.
void write_shipped_set(const std::filesystem::path& folder);

}  // namespace test_support
