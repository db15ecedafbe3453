// A fresh directory under the system's temporary folder that is removed,
// with everything in it, when the owner goes out of scope.
#pragma once

#include <filesystem>
#include <string_view>

namespace test_support {

class TemporaryDirectory {
 public:
  // The directory's name starts with `prefix`; the rest is made unique.
  explicit TemporaryDirectory(std::string_view prefix);
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
