/*
 * Collects a folder's firmware files and looks for a reason not to send them. The files are
 * gathered pattern by pattern, so *.bin files come before *.sfb files whatever the directory
 * order. Three checks follow, and the first problem found is the one kept: an empty list, a
 * refusal by the manifest check, then a file that does not open. The file list is returned even
 * when there is a problem.
 */
#include "ymodem_applet/firmware_set.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/firmware_files.h"
#include "ymodem_applet/firmware_manifest.h"

namespace {

std::optional<TransferFailure> unreadable_file(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    // Only opening is tried and no content is read; the stream closes at the end of each pass.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      const std::string name = ymodem::utf8_text(file.filename());
      return TransferFailure{FailureKind::file_unreadable, "Could not read " + name + ": " + std::strerror(errno),
                             name, std::nullopt};
    }
  }
  return std::nullopt;
}

std::optional<TransferFailure> refused_by_manifest(const std::filesystem::path& directory,
                                                   const std::vector<std::filesystem::path>& files) {
  std::optional<std::string> reason = check_firmware_set(directory, files);
  if (!reason) return std::nullopt;
  return TransferFailure{FailureKind::firmware_set_refused, std::move(*reason), {}, std::nullopt};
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
    set.problem = no_files_in(directory);
  } else if (auto damaged = refused_by_manifest(directory, set.files)) {
    set.problem = std::move(damaged);
  } else {
    // Stays without a problem when every file opens.
    set.problem = unreadable_file(set.files);
  }
  return set;
}
