// Turns the YMODEM sender's file reports into progress events: the file
// being sent, the batch's bytes at steps of the file's fraction above
// 0.01, and the end of the batch. Every SUCCESS and ABORTED of a transfer
// is raised here, so it is the one place that knows how a transfer ended
// and, when it failed, why; and the one place that counts the batch's
// bytes sent.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/firmware_set.h"
#include "ymodem_applet/engine/transfer_failure.h"

class ProgressTranslator {
 public:
  explicit ProgressTranslator(ProgressCallback report) : _report(std::move(report)) {}

  // Starts a batch of the set's files; a file whose content was not
  // checked counts no bytes.
  void start_batch(const FirmwareSet& set);
  // A report of the file `task_idx` (0 or more).
  void send_file_cb(int task_idx, int total_packets, int success_packets);
  // Ends the batch as the sender returned it: SUCCESS, or ABORTED with its failure.
  void end_batch(const ymodem::BatchResult& result);
  // Ends the batch as failed, raising ABORTED with the failure.
  void fail(TransferFailure failure);
  // How the batch ended, as last told by SUCCESS or ABORTED; running before either.
  const TransferEnded& ended() const { return _ended; }

 private:
  void raise(ProgressEvents event, const ProgressData& data) const;
  BytesSent bytes_sent(double file_fraction) const;

  ProgressCallback _report;
  std::vector<std::string> _names;
  std::vector<std::uint64_t> _sizes;
  std::uint64_t _batch_size = 0;
  int _current_task = -1;
  double _current_progress = 0.0;
  TransferEnded _ended;
};

// An error that no step of a transfer expected, as the transfer's failure:
// logged with its cause, since nothing may end the program from inside a
// transfer and the person is told why. The one place that makes one.
TransferFailure unexpected_end(const std::exception& error);

// Where no transfer could tell its end (the error came before or around
// it), raises ABORTED for the error through a translator of its own, and
// returns what was told.
TransferEnded fail_unexpectedly(const ProgressCallback& report, const std::exception& error);
