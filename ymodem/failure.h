// How a batch ends when it fails: a kind that callers choose their words
// by, and the reason text that the file callback is given with index -1.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ymodem {

enum class FailureKind {
  no_start_request,   // the receiver never asked for the start
  other_mode,         // it asked for checksum mode or YMODEM-g
  stopped_answering,  // a block, an end or a request went unanswered
  receiver_restarted, // it went quiet mid-file, then asked for a new batch
  cancelled,          // the receiver sent CAN CAN
  end_refused,        // the closing block was refused every time
  file_unreadable,    // a file could not be opened, measured or read whole
  file_name_too_long,
  file_changed,       // a file's size or bytes are no longer the ones checked
  line_failed,        // the owner's read or write failed
  interrupted,        // the owner stopped the transfer (Interrupted)
  caller_failed,      // the file callback itself threw
};

struct Failure {
  FailureKind kind = FailureKind::line_failed;
  std::string reason;  // as the file callback is told it
  // What the reason quotes: the file's name for a file's failure, the
  // error's own words for a failure of the line or of the caller.
  std::string detail;
};

// Ends a batch; `cancel_receiver` says whether CAN bytes should still be
// sent (not after the receiver cancelled or the line itself failed, nor
// before the receiver was ever heard).
struct BatchFailure : std::runtime_error {
  BatchFailure(FailureKind failure_kind, const std::string& reason, bool cancel, std::string quoted = {})
      : std::runtime_error(reason), kind(failure_kind), cancel_receiver(cancel), detail(std::move(quoted)) {}
  FailureKind kind;
  bool cancel_receiver;
  std::string detail;
};

// The reason for an error that no step of a transfer expected.
inline std::string unexpected_error_reason(std::string_view what) {
  return "An unexpected error ended the transfer: " + std::string(what);
}

}  // namespace ymodem
