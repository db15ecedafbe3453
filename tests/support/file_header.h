// What block 0 of a batch says: the next file's name and length, or that the
// batch is over. Both test receivers read headers through this one parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace test_support {

struct FileHeader {
  enum class Kind { end_of_batch, file, invalid };

  static FileHeader end_of_batch() { return FileHeader(Kind::end_of_batch, "", 0, "", ""); }
  static FileHeader file(std::string name, std::uint64_t length, std::string fields) {
    return FileHeader(Kind::file, std::move(name), length, std::move(fields), "");
  }
  static FileHeader invalid(std::string problem) {
    return FileHeader(Kind::invalid, "", 0, "", std::move(problem));
  }

  Kind kind = Kind::invalid;
  std::string name;
  std::uint64_t length = 0;
  std::string fields;   // the text after the name's NUL, up to the next NUL
  std::string problem;  // why an invalid header was refused

 private:
  FileHeader(Kind header_kind, std::string file_name, std::uint64_t file_length,
             std::string header_fields, std::string refusal)
      : kind(header_kind),
        name(std::move(file_name)),
        length(file_length),
        fields(std::move(header_fields)),
        problem(std::move(refusal)) {}
};

FileHeader parse_file_header(std::span<const std::uint8_t> payload);

}  // namespace test_support
