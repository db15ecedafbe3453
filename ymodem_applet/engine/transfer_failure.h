// Why a transfer, or the firmware set it would send, failed: a kind that
// the failure screen chooses its sentence by, the reason text that the
// ABORTED event and the log carry, and the facts a sentence names. The
// words of a reason may change; the kind says what happened.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "ymodem/failure.h"
#include "ymodem_applet/engine/port_open_failure.h"

enum class FailureKind {
  port_not_opened,  // open_failure says why
  no_files,         // detail: the firmware folder
  file_unreadable,  // detail: the file's name
  file_name_too_long,  // detail: the file's name
  firmware_set_refused,  // its manifest refused it; the reason says why and what to do
  folder_not_checked,    // detail: the error's own words
  file_changed,          // changed since the check, before or while it was sent; detail: the file's name
  no_start_request,
  other_mode,
  stopped_answering,
  receiver_cancelled,
  end_refused,
  connection_lost,
  interrupted,
  ended_incomplete,
  unexpected_error,  // detail: the error's own words
};

struct TransferFailure {
  FailureKind kind = FailureKind::unexpected_error;
  std::string reason;
  // What the sentence quotes, as the kind says: a file's name, a folder, an
  // error's own words; may be empty.
  std::string detail;
  std::optional<PortOpenFailure> open_failure;
};

TransferFailure port_not_opened(PortOpenFailure failure);
TransferFailure no_files_in(const std::filesystem::path& directory);
TransferFailure ended_incomplete();
TransferFailure unexpected_failure(const std::exception& error);
// The sender's failure as the engine tells it.
TransferFailure sender_failure(const ymodem::Failure& failure);
