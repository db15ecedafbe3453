// Turns the YMODEM sender's file reports into progress events: the status
// text of each file, progress fractions thinned to steps above 0.01, and
// the end of the batch. Every SUCCESS and ABORTED of a transfer is raised
// here, so it is the one place that knows how a transfer ended and, when
// it failed, why.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/transfer_failure.h"

enum class TransferOutcome { running, succeeded, failed };

class ProgressTranslator {
 public:
  explicit ProgressTranslator(ProgressCallback progresscb) : _progresscb(std::move(progresscb)) {}

  // Starts a batch of `total_tasks` files.
  void start_batch(int total_tasks);
  // A report of the file `task_idx` (0 or more); a failure comes through fail.
  void send_file_cb(int task_idx, const std::string& file_name, int total_packets, int success_packets);
  // Ends the batch as failed, raising ABORTED with the failure's reason.
  void fail(TransferFailure failure);
  // How the batch ended, as last told by SUCCESS or ABORTED; running before either.
  TransferOutcome outcome() const { return _outcome; }
  // Why it failed, once ABORTED was raised; nothing otherwise.
  const std::optional<TransferFailure>& failure() const { return _failure; }

 private:
  void raise(ProgressEvents event, const ProgressData& data) const;

  ProgressCallback _progresscb;
  int _total_tasks = 0;
  int _current_task = -1;
  double _current_progress = 0.0;
  TransferOutcome _outcome = TransferOutcome::running;
  std::optional<TransferFailure> _failure;
};

// Where no transfer could tell its end (the error came before or around
// it), raises ABORTED for the error through a translator of its own, and
// returns what was told.
TransferFailure fail_unexpectedly(const ProgressCallback& progresscb, const std::exception& error);
