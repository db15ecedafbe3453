// The sending side of a YMODEM batch (CRC-16, 1024-byte data blocks),
// driven through the caller's read and write operations. It knows nothing
// of serial ports or threads: a scripted line or a fuzzer can drive it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ymodem/failure.h"
#include "ymodem/sha256.h"
#include "ymodem/transport.h"

namespace ymodem {

// (file index, file name, total packets, packets acknowledged so far).
// A failure of the batch is one call with index -1 and the reason as name.
using FileCallback = std::function<void(int task_idx, const std::string& file_name,
                                        int total_packets, int success_packets)>;

// What the owner checked of a file before the batch. A file whose size is
// no longer this is refused before the batch's first byte; the bytes sent
// are hashed as they go, and a file whose bytes do not hash to this digest
// is cancelled before its end is written. A file overwritten in its folder
// while the batch runs never reaches the receiver as a whole file.
struct CheckedContent {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

struct FileToSend {
  std::filesystem::path path;
  std::optional<CheckedContent> checked;  // nothing: sent as it lies
};

inline constexpr int MAX_TRIES = 10;

// How a batch ended: sent (every file's end taken and the batch closed),
// or failed as `failure` says.
struct BatchResult {
  std::optional<Failure> failure;
  bool sent() const { return !failure; }
};

class Sender {
 public:
  Sender(ReadFn read, WriteFn write, WarningCallback on_warning,
         SenderTiming timing = {});

  // Sends the files in list order as one batch and returns how it ended.
  // Every file is opened and checked before the first byte goes out.
  // Never throws: every failure also ends in one report with index -1,
  // unless the file callback throws again from that report.
  BatchResult send(const std::vector<FileToSend>& files, const FileCallback& on_file);
  // How the last batch failed; nothing while it runs and once it was sent.
  // Set before the report with index -1, so that report may read it.
  const std::optional<Failure>& failure() const { return _failure; }

 private:
  class Batch;

  ReadFn _read;
  WriteFn _write;
  WarningCallback _on_warning;
  SenderTiming _timing;
  std::optional<Failure> _failure;
};

}  // namespace ymodem
