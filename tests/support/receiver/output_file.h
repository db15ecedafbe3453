// One received file being written to disk as its blocks arrive, cut at the
// length its header announced so the padding of the last block never lands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "tests/support/unique_fd.h"

namespace test_receiver {

class OutputFile {
 public:
  OutputFile(const std::filesystem::path& path, std::uint64_t length);

  void append(std::span<const std::uint8_t> data);
  std::uint64_t written() const { return written_; }

 private:
  std::string path_;
  test_support::UniqueFd fd_;
  std::uint64_t length_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace test_receiver
