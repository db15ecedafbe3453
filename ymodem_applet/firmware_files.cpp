/*
 * Lists the files of one directory whose names end in a pattern's suffix. The results are bare
 * names, which the caller joins to the directory again.
 */
#include "ymodem_applet/firmware_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ymodem/utf8_path.h"

namespace {

bool same_letters(char a, char b) {
#ifdef _WIN32
  // The casts matter because tolower is undefined for negative values, which bytes of non-ASCII
  // names can be.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
#else
  return a == b;
#endif
}

}  // namespace

bool matches_pattern(const std::string& name, const std::string& pattern) {
  // Every pattern of a batch is "*" and a suffix; the "*" may match nothing.
  const std::string suffix = pattern.substr(1);
  // The size check also keeps the start of the comparison inside the name: "a.bin" against "*.bin"
  // compares from offset 1.
  if (name.empty() || name.front() == '.' || name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    same_letters);
}

std::vector<std::filesystem::path> matching_names(const std::filesystem::path& directory,
                                                 const std::string& pattern) {
  namespace fs = std::filesystem;
  std::vector<fs::path> names;
  std::error_code error;
  // A failure to open or to advance sets error and ends the loop without throwing, and names found
  // before it are kept.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::path name = it->path().filename();
    std::error_code kind_error;
    if (matches_pattern(ymodem::utf8_text(name), pattern) && it->is_regular_file(kind_error)) {
      names.push_back(name);
    }
  }
  return names;
}
