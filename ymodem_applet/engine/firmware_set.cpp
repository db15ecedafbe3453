#include "ymodem_applet/engine/firmware_set.h"

#include <QFile>

#include "ymodem/sha256.h"
#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/firmware_files.h"
#include "ymodem_applet/engine/firmware_manifest.h"
#include "ymodem_applet/engine/logging.h"

namespace {

TransferFailure could_not_read(const std::filesystem::path& file, const std::string& cause) {
  const std::string name = ymodem::utf8_text(file.filename());
  return TransferFailure{FailureKind::file_unreadable, "Could not read " + name + ": " + cause, name, std::nullopt};
}

TransferFailure refused(std::string reason) {
  return TransferFailure{FailureKind::firmware_set_refused, std::move(reason), {}, std::nullopt};
}

// Before the manifest, so that a folder or a pipe under a firmware file's
// name is told as what it is, not as a file the manifest does not list.
std::optional<TransferFailure> unreadable_file(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) {
    QFile stream;
    if (auto cause = open_regular_file(file, stream)) return could_not_read(file, *cause);
  }
  return std::nullopt;
}

// Fills set.contents. The names are held against the manifest before any
// file is read whole.
std::optional<TransferFailure> check_contents(const std::filesystem::path& directory, FirmwareSet& set) {
  std::vector<ManifestEntry> listed;
  if (auto reason = read_firmware_manifest(directory, set.files, listed)) return refused(std::move(*reason));
  for (const auto& file : set.files) {
    ymodem::CheckedContent content;
    if (auto cause = read_checked_content(file, content)) return could_not_read(file, *cause);
    set.contents.push_back(content);
  }
  if (auto reason = find_digest_mismatch(listed, set.files, set.contents)) return refused(std::move(*reason));
  return std::nullopt;
}

// A set copied from Windows, where letter case does not count, may hold
// FW.BIN; left out here without a word, the remote would miss it.
void warn_of_names_left_out_by_case(const std::filesystem::path& directory) {
  for (const std::filesystem::path& name : names_left_out_by_case(directory)) {
    Logger("Model").warning(ymodem::utf8_text(name) +
                            " is left out of the batch: only names ending in .bin or .sfb, in lower case, are sent");
  }
}

}  // namespace

FirmwareSet check_firmware_folder(const std::filesystem::path& directory) {
  warn_of_names_left_out_by_case(directory);
  FirmwareSet set;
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
    set.problem = check_contents(directory, set);
  }
  if (set.problem) set.contents.clear();
  return set;
}

std::vector<ymodem::FileToSend> files_to_send(const FirmwareSet& set) {
  std::vector<ymodem::FileToSend> batch;
  // A file without its checked content is never sent as it happens to lie.
  for (std::size_t i = 0; i < set.files.size(); ++i) batch.push_back({set.files[i], set.contents.at(i)});
  return batch;
}

std::vector<FirmwareFileFacts> facts_of(const FirmwareSet& set) {
  std::vector<FirmwareFileFacts> facts;
  if (set.problem || set.contents.size() != set.files.size()) return facts;
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    facts.push_back({ymodem::utf8_text(set.files[i].filename()), set.contents[i].size,
                     ymodem::to_hex(set.contents[i].sha256)});
  }
  return facts;
}
