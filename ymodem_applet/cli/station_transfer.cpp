/*
 * Runs one transfer on its own worker thread while other threads watch it. The worker goes from
 * run() into send(), whose job reports back through on_event(). Both sides meet in the fields
 * under _mutex, and the getters return copies taken under that lock. _end is filled only after
 * send() has returned, so failure() and firmware() tell the outcome only once finished() is true.
 */
#include "ymodem_applet/cli/station_transfer.h"

#include "ymodem_applet/engine/worker_thread.h"

StationTransfer::StationTransfer(PortIdentity remote, TransferRequest request)
    : _remote(std::move(remote)),
      _request(std::move(request)),
      _thread(std::make_unique<WorkerThread>([this] { run(); })) {}

// Defined here because the header only declares WorkerThread, and unique_ptr needs the whole type
// to delete it.
StationTransfer::~StationTransfer() = default;

StationTransfer::Progress StationTransfer::progress() const {
  std::lock_guard lock(_mutex);
  return _progress;
}

bool StationTransfer::has_reported_end() const {
  std::lock_guard lock(_mutex);
  return _reported_end;
}

bool StationTransfer::finished() const { return !_thread->is_alive(); }

std::optional<TransferFailure> StationTransfer::failure() const {
  std::lock_guard lock(_mutex);
  return _end.failure;
}

std::vector<FirmwareFileFacts> StationTransfer::firmware() const {
  std::lock_guard lock(_mutex);
  return _end.files;
}

std::chrono::duration<double> StationTransfer::elapsed() const {
  std::lock_guard lock(_mutex);
  return _ended.value_or(Clock::now()) - _started;
}

void StationTransfer::run() {
  // Runs before the lock is taken: on_event() locks the same mutex during the batch and would
  // block if it were held here.
  TransferEnded end = send();
  std::lock_guard lock(_mutex);
  _end = std::move(end);
  _ended = Clock::now();
}

// The port is closed on this thread, which opened it.
TransferEnded StationTransfer::send() {
  TransferJob job([this](ProgressEvents event, const ProgressData& data) { on_event(event, data); });
  TransferEnded end = job.run(_request, _stop.get_token());
  job.close();
  return end;
}

void StationTransfer::on_event(ProgressEvents event, const ProgressData& data) {
  std::lock_guard lock(_mutex);
  switch (event) {
    case ProgressEvents::UPDATE_STATE: _progress.file = std::get<FileStarted>(data); return;
    case ProgressEvents::UPDATE_PP: _progress.bytes = std::get<BytesSent>(data); return;
    case ProgressEvents::ABORTED:
    case ProgressEvents::SUCCESS: _reported_end = true; return;
    case ProgressEvents::FOUND_USB: return;
  }
}
