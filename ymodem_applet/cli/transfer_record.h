// The bench's record of every remote updated: one JSON line per remote,
// appended to a file that several stations may share, each line written
// whole under the system's lock on the file as soon as the remote's
// update has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/cli/usb_ports.h"
#include "ymodem_applet/engine/transfer_failure.h"

struct TransferRecord {
  std::string time;  // when the update ended, local time with its offset from UTC
  PortIdentity remote;
  std::vector<FirmwareFileFacts> firmware;
  std::optional<TransferFailure> failure;  // nothing: updated
  double seconds = 0;
};

// Now, as the record's time.
std::string record_time();

// The record on one line, without the line break.
std::string json_line(const TransferRecord& record);

// The word a record names a failure's kind by: "connection_lost".
std::string failure_kind_name(FailureKind kind);

class RecordFile {
 public:
  // Opens `path` for appending, creating it when missing. Throws
  // std::runtime_error with a reason for a person when it cannot be
  // written: anything but a regular file (a pipe would block the bench) or
  // a symbolic link is refused.
  explicit RecordFile(std::filesystem::path path);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Writes the line and its line break in one write under the lock; throws
  // std::runtime_error with a reason when it cannot.
  void append(const std::string& line);

  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
  int _fd = -1;
};
