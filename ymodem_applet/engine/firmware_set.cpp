/*
 * Gathers a folder's firmware files and finds the first reason not to send them. Each check runs
 * only when the one before found nothing: there are files, each one opens, the manifest agrees.
 * The list is returned even when a problem is set, so a caller must look at the problem before
 * sending.
 */
#include "ymodem_applet/engine/firmware_set.h"

#include <QFile>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/firmware_files.h"
#include "ymodem_applet/engine/firmware_manifest.h"

namespace {

// Before the manifest, so that a folder or a pipe under a firmware file's
// name is told as what it is, not as a file the manifest does not list.
std::optional<TransferFailure> unreadable_file(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    // Declared inside the loop, so one file is closed before the next is opened.
    QFile stream;
    if (auto cause = open_regular_file(file, stream)) {
      const std::string name = ymodem::utf8_text(file.filename());
      return TransferFailure{FailureKind::file_unreadable, "Could not read " + name + ": " + *cause, name,
                             std::nullopt};
    }
  }
  return std::nullopt;
}

std::optional<TransferFailure> refused_by_manifest(const std::filesystem::path& directory,
                                                   const std::vector<std::filesystem::path>& files) {
  std::optional<std::string> reason = check_firmware_set(directory, files);
  if (!reason) return std::nullopt;
  // The name field stays empty, as the reason already names the file at fault.
  return TransferFailure{FailureKind::firmware_set_refused, std::move(*reason), {}, std::nullopt};
}

}  // namespace

FirmwareSet check_firmware_folder(const std::filesystem::path& directory) {
  FirmwareSet set;
  // The order of the patterns in BINS becomes the sending order.
  for (const std::string& pattern : BINS) {
    for (const std::filesystem::path& name : matching_names(directory, pattern)) {
      set.files.push_back(directory / name);
    }
  }
  if (set.files.empty()) {
    set.problem = no_files_in(directory);
  } else if (auto unreadable = unreadable_file(set.files)) {
    set.problem = std::move(unreadable);
  } else {
    set.problem = refused_by_manifest(directory, set.files);
  }
  return set;
}
