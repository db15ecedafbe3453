#include "ymodem_applet/cli/station_transfer.h"

#include <stdexcept>

#include "ymodem_applet/engine/serial_access.h"
#include "ymodem_applet/engine/worker_thread.h"
#include "ymodem_applet/ymodemmodel.h"

StationTransfer::StationTransfer(PortIdentity remote, std::filesystem::path firmware_dir, bool note_firmware)
    : _remote(std::move(remote)),
      _firmware_dir(std::move(firmware_dir)),
      _note_firmware(note_firmware),
      _thread(std::make_unique<WorkerThread>([this] { run(); })) {}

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
  if (_succeeded) return std::nullopt;
  if (_failure) return _failure;
  return TransferFailure{FailureKind::unexpected_error, _reason, _reason, std::nullopt};
}

std::vector<FirmwareFileFacts> StationTransfer::firmware() const {
  std::lock_guard lock(_mutex);
  return _firmware;
}

std::chrono::duration<double> StationTransfer::elapsed() const {
  std::lock_guard lock(_mutex);
  return _ended.value_or(Clock::now()) - _started;
}

void StationTransfer::run() {
  if (_note_firmware) {
    std::vector<FirmwareFileFacts> firmware = firmware_facts(_firmware_dir);
    std::lock_guard lock(_mutex);
    _firmware = std::move(firmware);
  }
  send();
  std::lock_guard lock(_mutex);
  _ended = Clock::now();
}

void StationTransfer::send() {
  try {
    YModemUpdateModel model(_remote.port, _firmware_dir,
                            [this](ProgressEvents event, const ProgressData& data) { on_event(event, data); });
    if (model.failure() && model.failure()->open_failure) {
      std::lock_guard lock(_mutex);
      _failure = model.failure();
      _failure->reason = describe_open_failure(*model.failure()->open_failure);
      return;
    }
    model.send_files();
    model.destroy();
    // The sender reports every end of a batch; a folder emptied since the
    // station checked it leaves the batch without one.
    if (model.outcome() == TransferOutcome::running) throw std::runtime_error("the batch ended without a result");
    std::lock_guard lock(_mutex);
    _succeeded = model.outcome() == TransferOutcome::succeeded;
    _failure = model.failure();
  } catch (const std::exception& error) {
    std::lock_guard lock(_mutex);
    _succeeded = false;
    _failure = unexpected_failure(error);
  }
}

void StationTransfer::on_event(ProgressEvents event, const ProgressData& data) {
  std::lock_guard lock(_mutex);
  switch (event) {
    case ProgressEvents::UPDATE_STATE: {
      // "Sending i of n"
      const std::string& text = std::get<std::string>(data);
      _progress = {std::stoi(text.substr(text.find(' ') + 1)) - 1, 0.0};
      return;
    }
    case ProgressEvents::UPDATE_PP: _progress.fraction = std::get<double>(data); return;
    case ProgressEvents::ABORTED: _reason = std::get<std::string>(data); break;
    case ProgressEvents::SUCCESS: break;
    case ProgressEvents::FOUND_USB: return;
  }
  _reported_end = true;
}
