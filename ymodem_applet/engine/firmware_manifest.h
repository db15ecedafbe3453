// Whether a firmware set is whole before any of it goes to the remote: a
// remote that receives a truncated or damaged image can be left unusable.
// The set's folder may hold a SHA256SUMS manifest as `sha256sum` writes it
// (text or binary mode lines, or the "SHA256 (name) = hex" lines of --tag).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Nothing when the batch may be sent: `directory` holds no SHA256SUMS, or
// every file of `batch` is listed there and matches and every file listed
// there is present in `directory`. Otherwise the reason, a UTF-8 sentence
// that names the file at fault and what to do; a manifest over 1 MiB or
// with a line over 4 KiB, and anything but a regular file in the place of
// the manifest or of a file of `batch`, are refused. `batch` holds the
// files to send, which lie in `directory`, in sending order. Hashes every
// file of the batch, so it takes time in proportion to the batch's size.
std::optional<std::string> check_firmware_set(const std::filesystem::path& directory,
                                              const std::vector<std::filesystem::path>& batch);
