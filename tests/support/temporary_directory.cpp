// A random name, made with create_directory, which fails rather than reuse a
// folder that exists: parallel test runs never share a directory. The same
// on every system, where mkdtemp is POSIX's only.
#include "tests/support/temporary_directory.h"

#include <random>
#include <string>
#include <system_error>

namespace test_support {

namespace {

std::filesystem::path make_directory(std::string_view prefix) {
  thread_local std::mt19937_64 names{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path = base / (std::string(prefix) + "-" + std::to_string(names() % 1'000'000'000));
    if (std::filesystem::create_directory(path)) return path;
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists),
                          "Creating a directory like " + (base / prefix).string());
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) : path_(make_directory(prefix)) {}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
