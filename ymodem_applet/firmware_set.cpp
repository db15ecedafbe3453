#include "ymodem_applet/firmware_set.h"

#include <QFile>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/firmware_files.h"
#include "ymodem_applet/firmware_manifest.h"

namespace {

// Before the manifest, so that a folder or a pipe under a firmware file's
// name is told as what it is, not as a file the manifest does not list.
std::optional<std::string> unreadable_file(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    QFile stream;
    if (auto cause = open_regular_file(file, stream)) {
      return "Could not read " + ymodem::utf8_text(file.filename()) + ": " + *cause;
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
  } else if (auto unreadable = unreadable_file(set.files)) {
    set.problem = std::move(unreadable);
  } else {
    set.problem = check_firmware_set(directory, set.files);
  }
  return set;
}
