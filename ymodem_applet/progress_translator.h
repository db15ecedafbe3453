// Turns the YMODEM sender's file reports into progress events: the status
// text of each file, progress fractions thinned to steps above 0.01, the
// end of the batch and its failures. It is the one place that knows how a
// batch ended, since it raises SUCCESS and ABORTED.
#pragma once

#include <string>

#include "ymodem_applet/appenum.h"

enum class TransferOutcome { running, succeeded, failed };

class ProgressTranslator {
 public:
  explicit ProgressTranslator(ProgressCallback progresscb) : _progresscb(std::move(progresscb)) {}

  // Starts a batch of `total_tasks` files.
  void start_batch(int total_tasks);
  void send_file_cb(int task_idx, const std::string& file_name, int total_packets, int success_packets);
  // Ends the batch as failed for a reason found outside the sender's reports.
  void fail(const std::string& reason);
  // How the batch ended, as last told by SUCCESS or ABORTED; running before either.
  TransferOutcome outcome() const { return _outcome; }

 private:
  void raise(ProgressEvents event, const ProgressData& data) const;

  ProgressCallback _progresscb;
  int _total_tasks = 0;
  int _current_task = -1;
  double _current_progress = 0.0;
  TransferOutcome _outcome = TransferOutcome::running;
};
