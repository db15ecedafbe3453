// Whether a firmware set is whole before any of it goes to the remote: a
// remote that receives a truncated or damaged image can be left unusable.
// The set's folder may hold a SHA256SUMS manifest as `sha256sum` writes it
// (text or binary mode lines, or the "SHA256 (name) = hex" lines of --tag).
// The set is held against it in two steps: its names first, which is
// cheap, so that a mixed set is refused without reading tens of MiB; then
// the digests of its files once they have been read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"

// A file the manifest lists in the firmware folder.
struct ManifestEntry {
  std::string name;    // UTF-8
  std::string digest;  // lower-case hex
  std::filesystem::path file;
};

// Reads the SHA256SUMS of `directory` into `entries` (none when there is no
// manifest) and holds the names of `batch` against it. Nothing when the
// names fit: there is no manifest, or every file of `batch` is listed and
// every name listed is a file of `batch`. Otherwise the reason, a UTF-8
// sentence that names the file at fault and what to do: a file not listed,
// a listed file missing, a listed file that the batch would not send (its
// name matches none of the batch's patterns); a manifest over 1 MiB or
// with a line over 4 KiB, and anything but a regular file in the place of
// the manifest, are refused. `batch` holds the files to send, which lie in
// `directory`, in sending order.
std::optional<std::string> read_firmware_manifest(const std::filesystem::path& directory,
                                                  const std::vector<std::filesystem::path>& batch,
                                                  std::vector<ManifestEntry>& entries);

// Nothing when every file of `batch` hashed, as `contents` says (one for
// each file, in its order), to every digest `entries` lists for it;
// otherwise the reason, naming the first file that does not.
std::optional<std::string> find_digest_mismatch(const std::vector<ManifestEntry>& entries,
                                                const std::vector<std::filesystem::path>& batch,
                                                const std::vector<ymodem::CheckedContent>& contents);
