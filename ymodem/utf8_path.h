// Paths as UTF-8 text and back, never through the local code page: on
// Windows path::string() throws for a name outside the ANSI code page,
// and a header block carries its file name in UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ymodem {

inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace ymodem
