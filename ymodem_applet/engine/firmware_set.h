// The firmware set of a folder as a transfer takes it: the files of the
// batch in sending order, what was checked of each, and whether they may be
// sent. The wizard runs the same check before the person prepares a remote,
// and the transfer before the port sees a byte.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"
#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/transfer_failure.h"

struct FirmwareSet {
  // The "*.bin" files, then the "*.sfb" files, each joined to the folder.
  std::vector<std::filesystem::path> files;
  // Why the set cannot be sent; nothing when it can: no files, a file that
  // cannot be read, or a set its manifest refuses.
  std::optional<TransferFailure> problem;
  // One for each of `files`, in its order, when the set can be sent: the
  // size and SHA-256 of the file's bytes as the check read them, which are
  // the ones SHA256SUMS lists when there is a manifest. The transfer sends
  // these bytes or fails.
  std::vector<ymodem::CheckedContent> contents;
};

// Lists the batch, opens every file of it once for reading (refusing
// anything but a regular file under a firmware file's name), checks the
// names against the folder's SHA256SUMS, then reads and hashes every file
// and checks the digests. Never waits on a pipe or a device.
FirmwareSet check_firmware_folder(const std::filesystem::path& directory);

// The batch of a set that can be sent, each file with what was checked of
// it; throws std::out_of_range for a file that has no checked content.
std::vector<ymodem::FileToSend> files_to_send(const FirmwareSet& set);

// Each file's name, size and SHA-256 as the check read them; nothing for a
// set that cannot be sent (the transfer says why).
std::vector<FirmwareFileFacts> facts_of(const FirmwareSet& set);
