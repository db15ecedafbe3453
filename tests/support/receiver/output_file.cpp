// Writes go straight to the file descriptor: nothing of a file is held in
// memory beyond the block in hand.
#include "tests/support/receiver/output_file.h"

#include <fcntl.h>

#include <algorithm>

#include "tests/support/posix_error.h"
#include "tests/support/receiver/write_all.h"

namespace test_receiver {

namespace {

int create_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) test_support::throw_errno("Creating " + path);
  return fd;
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, std::uint64_t length)
    : path_(path.string()), fd_(create_file(path_)), length_(length) {}

void OutputFile::append(std::span<const std::uint8_t> data) {
  data = data.first(
      static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), length_ - written_)));
  write_all(fd_.get(), data, path_);
  written_ += data.size();
}

}  // namespace test_receiver
