// Parsing of "name NUL length [SP mtime [SP mode ...]]". Only the name and
// the length matter to the receiver; later fields are ignored.
#include "tests/support/receiver/file_header.h"

#include <algorithm>
#include <charconv>

namespace test_receiver {

FileHeader parse_file_header(std::span<const std::uint8_t> payload) {
  // An empty name ends the batch. Senders do not all clear the rest of
  // that block, so only the name is looked at.
  if (payload.empty() || payload[0] == 0) return FileHeader::end_of_batch();

  const auto name_end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
  const std::string name(payload.begin(), name_end);
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    return FileHeader::invalid("unsafe file name \"" + name + "\"");
  }
  if (name_end == payload.end()) return FileHeader::invalid("header of " + name + " has no length");

  const auto* digits = reinterpret_cast<const char*>(&*name_end) + 1;
  const auto* fields_end = reinterpret_cast<const char*>(payload.data() + payload.size());
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(digits, fields_end, length);
  if (error != std::errc{} || (end != fields_end && *end != ' ' && *end != '\0')) {
    return FileHeader::invalid("header of " + name + " has no valid length");
  }
  return FileHeader::file(name, length);
}

}  // namespace test_receiver
