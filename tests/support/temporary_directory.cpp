// mkdtemp() rather than a made-up name, so parallel test runs never share
// a directory.
#include "tests/support/temporary_directory.h"

#include <stdlib.h>

#include <string>

#include "tests/support/posix_error.h"

namespace test_support {

namespace {

std::filesystem::path make_directory(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw_errno("Creating a directory like " + pattern);
  return pattern;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) : path_(make_directory(prefix)) {}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
