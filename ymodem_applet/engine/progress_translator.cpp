/*
 * Turns packet counts into events while remembering what was last told, so that repeated reports
 * stay quiet. start_batch clears that memory, send_file_cb compares each report with it, and the
 * batch ends either on the last file's final packet or in fail. Events leave through raise, which
 * does nothing when the callback is empty.
 */
#include "ymodem_applet/engine/progress_translator.h"

#include <cmath>

namespace {

constexpr double PROGRESS_STEP = 0.01;

}  // namespace

void ProgressTranslator::start_batch(int total_tasks) {
  _total_tasks = total_tasks;
  // Matches no task index, so the first report of file 0 raises its status text.
  _current_task = -1;
  _current_progress = 0.0;
  _outcome = TransferOutcome::running;
  _failure.reset();
}

void ProgressTranslator::send_file_cb(int task_idx, const std::string& /*file_name*/, int total_packets,
                                      int success_packets) {
  if (task_idx != _current_task) {
    raise(ProgressEvents::UPDATE_STATE,
          "Sending " + std::to_string(task_idx + 1) + " of " + std::to_string(_total_tasks));
    _current_task = task_idx;
  }
  // The sender never reports zero packets; guard the division all the same.
  if (total_packets <= 0) return;
  const double fraction = static_cast<double>(success_packets) / total_packets;
  // Measured from the last fraction raised, not the last one reported, so small steps add up: with
  // 1000 packets, counts 1 to 10 raise nothing and 11 raises 0.011.
  if (std::fabs(fraction - _current_progress) > PROGRESS_STEP) {
    _current_progress = fraction;
    raise(ProgressEvents::UPDATE_PP, fraction);
  }
  if (_current_task + 1 == _total_tasks && success_packets == total_packets) {
    _outcome = TransferOutcome::succeeded;
    raise(ProgressEvents::SUCCESS, std::string("Finished Update"));
  }
}

void ProgressTranslator::fail(TransferFailure failure) {
  _outcome = TransferOutcome::failed;
  // Stored before the event is raised, so a callback that asks this object already finds the
  // outcome and the failure.
  _failure = std::move(failure);
  raise(ProgressEvents::ABORTED, _failure->reason);
}

void ProgressTranslator::raise(ProgressEvents event, const ProgressData& data) const {
  if (_progresscb) _progresscb(event, data);
}

TransferFailure fail_unexpectedly(const ProgressCallback& progresscb, const std::exception& error) {
  ProgressTranslator translator(progresscb);
  translator.fail(unexpected_failure(error));
  return *translator.failure();
}
