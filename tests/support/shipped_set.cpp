/*
 * Creates the folder if needed and fills it with the SHIPPED_SET files, seeded from 1 in table
 * order.
 */
#include "tests/support/shipped_set.h"

#include "tests/support/test_files.h"

namespace test_support {

void write_shipped_set(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::uint64_t seed = 1;
  for (const ShippedFile& file : SHIPPED_SET) write_random_file(folder / file.name, file.size, seed++);
}

}  // namespace test_support
