/*
 * Builds TransferFailure values, pairing a kind to choose by with text to show or log. A failure
 * from the sender goes through kind_of, which translates the ymodem library's kinds into the
 * program's own, while its reason and detail pass unchanged. Only port_not_opened fills
 * open_failure.
 */
#include "ymodem_applet/engine/transfer_failure.h"

#include "ymodem/utf8_path.h"

namespace {

FailureKind kind_of(ymodem::FailureKind kind) {
  using K = ymodem::FailureKind;
  // Without a default label, a compiler can warn when the library gains a kind that has no case
  // here; until then such a kind falls through to unexpected_error, as caller_failed does.
  switch (kind) {
    case K::no_start_request: return FailureKind::no_start_request;
    case K::other_mode: return FailureKind::other_mode;
    case K::stopped_answering: return FailureKind::stopped_answering;
    // The person is told what a lost connection tells: the remote restarted.
    case K::receiver_restarted: return FailureKind::connection_lost;
    case K::cancelled: return FailureKind::receiver_cancelled;
    case K::end_refused: return FailureKind::end_refused;
    case K::file_unreadable: return FailureKind::file_unreadable;
    case K::file_name_too_long: return FailureKind::file_name_too_long;
    case K::file_changed: return FailureKind::file_changed;
    case K::line_failed: return FailureKind::connection_lost;
    case K::interrupted: return FailureKind::interrupted;
    case K::caller_failed: break;
  }
  return FailureKind::unexpected_error;
}

}  // namespace

TransferFailure port_not_opened(PortOpenFailure failure) {
  // failure_text.cpp finds its sentence by these leading words, so new wording must be matched
  // there.
  return {FailureKind::port_not_opened, "Could not open port!", {}, std::move(failure)};
}

TransferFailure no_files_in(const std::filesystem::path& directory) {
  return {FailureKind::no_files, "No valid files found!", ymodem::utf8_text(directory), std::nullopt};
}

TransferFailure ended_incomplete() {
  return {FailureKind::ended_incomplete, "The transfer ended without completing", {}, std::nullopt};
}

TransferFailure unexpected_failure(const std::exception& error) {
  // The reason wraps the error's words for the reader; detail keeps them bare.
  return {FailureKind::unexpected_error, ymodem::unexpected_error_reason(error.what()), error.what(), std::nullopt};
}

TransferFailure sender_failure(const ymodem::Failure& failure) {
  return {kind_of(failure.kind), failure.reason, failure.detail, std::nullopt};
}
