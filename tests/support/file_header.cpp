// Parsing of "name NUL length [SP mtime [SP mode ...]]". The length is the
// only field read as a number; the rest is handed on as text.
#include "tests/support/file_header.h"

#include <algorithm>
#include <charconv>

namespace test_support {

FileHeader parse_file_header(std::span<const std::uint8_t> payload) {
  // An empty name ends the batch. Senders do not all clear the rest of
  // that block, so only the name is looked at.
  if (payload.empty() || payload[0] == 0) return FileHeader::end_of_batch();

  const auto name_end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string name(payload.begin(), name_end);
  if (name_end == payload.end()) return FileHeader::invalid("header of " + name + " has no length");

  const auto fields_begin = name_end + 1;
  const auto fields_end = std::find(fields_begin, payload.end(), std::uint8_t{0});
  const std::string fields(fields_begin, fields_end);
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(fields.data(), fields.data() + fields.size(), length);
  if (error != std::errc{} || (end != fields.data() + fields.size() && *end != ' ')) {
    return FileHeader::invalid("header of " + name + " has no valid length");
  }
  return FileHeader::file(name, length, fields);
}

}  // namespace test_support
