/*
 * Turns the sender's packet counts into events for one callback. start_batch fills the names and
 * sizes that send_file_cb and bytes_sent look up by task index, so it comes first. A changed index
 * announces the file, and progress then follows in bytes of the whole batch. Both endings store
 * the outcome before raising it, so ended() already agrees with the event inside the callback.
 */
#include "ymodem_applet/engine/progress_translator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/logging.h"

namespace {

constexpr double PROGRESS_STEP = 0.01;

}  // namespace

void ProgressTranslator::start_batch(const FirmwareSet& set) {
  _names.clear();
  _sizes.clear();
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    _names.push_back(ymodem::utf8_text(set.files[i].filename()));
    // A file without a contents entry still gets a 0, which keeps both lists in step with the task
    // index.
    _sizes.push_back(i < set.contents.size() ? set.contents[i].size : 0);
  }
  _batch_size = std::accumulate(_sizes.begin(), _sizes.end(), std::uint64_t{0});
  _current_task = -1;
  _current_progress = 0.0;
  _ended = {};
}

void ProgressTranslator::send_file_cb(int task_idx, int total_packets, int success_packets) {
  const int total_tasks = static_cast<int>(_names.size());
  if (task_idx != _current_task) {
    _current_task = task_idx;
    const auto file = static_cast<std::size_t>(task_idx);
    raise(ProgressEvents::UPDATE_STATE,
          FileStarted{task_idx, total_tasks, file < _names.size() ? _names[file] : std::string(),
                      file < _sizes.size() ? _sizes[file] : 0, _batch_size});
  }
  // The sender never reports zero packets; guard the division all the same.
  if (total_packets <= 0) return;
  const double fraction = static_cast<double>(success_packets) / total_packets;
  // With 200 packets the first event comes at packet 3 (0.015), as 0.01 is not above the step. The
  // absolute difference lets the drop from 1.0 to a new file's 0.05 count too.
  if (std::fabs(fraction - _current_progress) > PROGRESS_STEP) {
    _current_progress = fraction;
    raise(ProgressEvents::UPDATE_PP, bytes_sent(fraction));
  }
}

void ProgressTranslator::end_batch(const ymodem::BatchResult& result) {
  if (result.failure) return fail(sender_failure(*result.failure));
  _ended = {TransferOutcome::succeeded, std::nullopt, {}};
  raise(ProgressEvents::SUCCESS, _ended);
}

void ProgressTranslator::fail(TransferFailure failure) {
  _ended = {TransferOutcome::failed, std::move(failure), {}};
  raise(ProgressEvents::ABORTED, _ended);
}

// The files before the current one whole, and the current one's share of
// its bytes, never more than it holds.
BytesSent ProgressTranslator::bytes_sent(double file_fraction) const {
  // Turns the -1 of a batch with no file yet into 0 before the unsigned cast, and keeps the
  // iterator below within the list. For sizes 1000 and 500, task 1 at 0.5 gives 1000 + 250 of
  // 1500.
  const auto current = std::min(static_cast<std::size_t>(std::max(_current_task, 0)), _sizes.size());
  const std::uint64_t before =
      std::accumulate(_sizes.begin(), _sizes.begin() + static_cast<std::ptrdiff_t>(current), std::uint64_t{0});
  const std::uint64_t size = current < _sizes.size() ? _sizes[current] : 0;
  const double share = std::clamp(file_fraction, 0.0, 1.0) * static_cast<double>(size);
  return {file_fraction, before + std::min(size, static_cast<std::uint64_t>(share)), _batch_size};
}

void ProgressTranslator::raise(ProgressEvents event, const ProgressData& data) const {
  if (_report) _report(event, data);
}

TransferFailure unexpected_end(const std::exception& error) {
  Logger("Model").error(std::string("The transfer failed unexpectedly: ") + error.what());
  return unexpected_failure(error);
}

TransferEnded fail_unexpectedly(const ProgressCallback& report, const std::exception& error) {
  // Needs no start_batch, since fail uses none of the batch's lists.
  ProgressTranslator translator(report);
  translator.fail(unexpected_end(error));
  return translator.ended();
}
