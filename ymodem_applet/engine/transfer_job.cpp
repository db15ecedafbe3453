#include "ymodem_applet/engine/transfer_job.h"

#include "ymodem_applet/engine/firmware_set.h"
#include "ymodem_applet/engine/progress_translator.h"
#include "ymodem_applet/ymodemmodel.h"

TransferJob::TransferJob(ProgressCallback report, TransferHooks hooks)
    : _report(std::move(report)), _hooks(std::move(hooks)) {}

TransferJob::~TransferJob() = default;

TransferEnded TransferJob::run(const TransferRequest& request, std::stop_token stop) {
  try {
    return send(request, std::move(stop));
  } catch (const std::exception& error) {
    return fail_unexpectedly(_report, error);
  }
}

TransferEnded TransferJob::send(const TransferRequest& request, std::stop_token stop) {
  _model = std::make_unique<YModemUpdateModel>(request.port, request.firmware_dir, _report, std::move(stop));
  if (!_model->is_opened()) return unsent(request);
  if (_hooks.port_opened) _hooks.port_opened(*_model->serial_port());
  _model->warning_cb = _hooks.warned;
  return _model->send_files();
}

// The port did not open, which ABORTED has told; the end still names the
// set that was to go, when it can be read.
TransferEnded TransferJob::unsent(const TransferRequest& request) const {
  TransferEnded end = _model->ended();
  try {
    end.files = facts_of(check_firmware_folder(request.firmware_dir));
  } catch (const std::exception&) {
    // The end names no set then; it was told already.
  }
  return end;
}

void TransferJob::close() {
  if (_model) _model->destroy();
}

void TransferJob::release_port_thread() {
  if (_model) _model->release_port_thread();
}
