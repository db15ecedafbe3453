// A serial tty opened raw at 115200 baud, the receiver's end of the line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/receiver/line.h"
#include "tests/support/unique_fd.h"

namespace test_receiver {

class TtyPort final : public Line {
 public:
  explicit TtyPort(const std::filesystem::path& path);

  std::size_t read_some(std::span<std::uint8_t> out, std::chrono::milliseconds timeout) override;
  void write(std::span<const std::uint8_t> bytes) override;
  // Every byte the sender put on the line, framing and padding included.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  std::string path_;
  test_support::UniqueFd fd_;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace test_receiver
