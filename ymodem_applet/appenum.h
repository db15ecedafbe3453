// The wizard's states with their navigation rules, the kinds of progress
// event that the workers report with the data of each, and the progress
// callback they travel by.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ymodem_applet/engine/transfer_failure.h"

enum class AppState : int {
  WELCOME = 0,
  WARNING = 1,
  PUT_DUT_INUP = 2,
  WAIT_PORT = 3,
  WAIT_START = 4,
  UPDATING = 5,
  FAILED = 6,
  COMPLETED = 7,
  END_ENUM = 8,
};

enum class ProgressEvents : int {
  UPDATE_PP = 0,
  ABORTED = 1,
  SUCCESS = 2,
  UPDATE_STATE = 3,
  FOUND_USB = 4,
};

// The data of each event kind, typed; the texts and numbers that the tool
// prints and the log records are made from them (to_text).

// UPDATE_STATE: a file of the batch is on its way.
struct FileStarted {
  int index = 0;  // from 0
  int count = 0;  // files in the batch
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t batch_size = 0;  // the bytes of all the batch's files
};

// UPDATE_PP: how far the batch has got.
struct BytesSent {
  // The share of the current file's packets that the remote acknowledged.
  double file_fraction = 0.0;
  std::uint64_t sent = 0;   // across the batch
  std::uint64_t total = 0;  // the batch's bytes in all
};

// FOUND_USB: the remote's port has newly appeared.
struct PortFound {
  std::string port;
};

enum class TransferOutcome { running, succeeded, failed };

// One file of a firmware set as its check read it.
struct FirmwareFileFacts {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

// SUCCESS and ABORTED: how the transfer ended and, when it failed, why.
struct TransferEnded {
  TransferOutcome outcome = TransferOutcome::running;
  std::optional<TransferFailure> failure;
  // The set the transfer was given to send, as it was checked; nothing for
  // a set that could not be sent. Filled in the end the transfer returns.
  std::vector<FirmwareFileFacts> files;
};

using ProgressData = std::variant<FileStarted, BytesSent, PortFound, TransferEnded>;

// Called on worker threads in the windowed program and on the main thread
// in the tool; an implementation hands the event on and returns at once,
// never waiting for the thread that calls it.
using ProgressCallback = std::function<void(ProgressEvents event, const ProgressData& data)>;

std::string_view name(AppState state);
std::string_view name(ProgressEvents event);
constexpr int value(AppState state) { return static_cast<int>(state); }
constexpr int value(ProgressEvents event) { return static_cast<int>(event); }

// Next button: forward, and after UPDATING or a result screen back to the
// next remote's PUT_DUT_INUP, never to WELCOME.
AppState next(AppState state);
// Back button: one step back, staying at WELCOME.
AppState prev(AppState state);

// An event's data as the log and the printing callback show it: "Sending
// 1 of 3", the file's fraction with at least one digit after the point
// (1.0, 0.25), the port's name, "Finished Update", or the failure's reason.
std::string to_text(const ProgressData& data);
// A fraction as to_text shows it.
std::string to_text(double fraction);
