#include "ymodem_applet/firmware_set.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/firmware_files.h"
#include "ymodem_applet/firmware_manifest.h"

namespace {

std::optional<std::string> unreadable_file(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      return "Could not read " + ymodem::utf8_text(file.filename()) + ": " + std::strerror(errno);
    }
  }
  return std::nullopt;
}

}  // namespace

FirmwareSet check_firmware_folder(const std::filesystem::path& directory) {
  FirmwareSet set;
  for (const std::string& pattern : BINS) {
    for (const std::filesystem::path& name : matching_names(directory, pattern)) {
      set.files.push_back(directory / name);
    }
  }
  if (set.files.empty()) {
    set.problem = "No valid files found!";
  } else if (auto damaged = check_firmware_set(directory, set.files)) {
    set.problem = std::move(damaged);
  } else {
    set.problem = unreadable_file(set.files);
  }
  return set;
}
