// The firmware set of a folder as a transfer takes it: the files of the
// batch in sending order and whether they may be sent. The wizard runs the
// same check before the person prepares a remote, and the transfer before
// the port sees a byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ymodem_applet/engine/transfer_failure.h"

struct FirmwareSet {
  // The "*.bin" files, then the "*.sfb" files, each joined to the folder.
  std::vector<std::filesystem::path> files;
  // Why the set cannot be sent; nothing when it can: no files, a file that
  // cannot be read, or a set its manifest refuses.
  std::optional<TransferFailure> problem;
};

// Lists the batch, opens every file of it once for reading (refusing
// anything but a regular file under a firmware file's name) and checks it
// against the folder's SHA256SUMS. Hashes every file when there is a
// manifest. Never waits on a pipe or a device.
FirmwareSet check_firmware_folder(const std::filesystem::path& directory);
