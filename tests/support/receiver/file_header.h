// What block 0 of a batch says: the next file's name and length, or that the
// batch is over. Names that could reach outside the output folder are
// refused here, before anything touches the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace test_receiver {

struct FileHeader {
  enum class Kind { end_of_batch, file, invalid };

  static FileHeader end_of_batch() { return FileHeader(Kind::end_of_batch, "", 0, ""); }
  static FileHeader file(std::string name, std::uint64_t length) {
    return FileHeader(Kind::file, std::move(name), length, "");
  }
  static FileHeader invalid(std::string problem) {
    return FileHeader(Kind::invalid, "", 0, std::move(problem));
  }

  Kind kind = Kind::invalid;
  std::string name;
  std::uint64_t length = 0;
  std::string problem;  // why an invalid header was refused

 private:
  FileHeader(Kind header_kind, std::string file_name, std::uint64_t file_length,
             std::string refusal)
      : kind(header_kind),
        name(std::move(file_name)),
        length(file_length),
        problem(std::move(refusal)) {}
};

FileHeader parse_file_header(std::span<const std::uint8_t> payload);

}  // namespace test_receiver
