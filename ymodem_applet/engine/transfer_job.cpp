#include "ymodem_applet/engine/transfer_job.h"

#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/progress_translator.h"
#include "ymodem_applet/ymodemmodel.h"

TransferJob::TransferJob(ProgressCallback report, TransferHooks hooks)
    : _report(std::move(report)), _hooks(std::move(hooks)) {}

TransferJob::~TransferJob() = default;

TransferEnded TransferJob::run(const std::string& port, const std::filesystem::path& firmware_dir,
                               std::stop_token stop) {
  try {
    return send(port, firmware_dir, std::move(stop));
  } catch (const std::exception& error) {
    // Nothing may end the program from inside a transfer: the person is told why.
    Logger("Model").error(std::string("The transfer failed unexpectedly: ") + error.what());
    return fail_unexpectedly(_report, error);
  }
}

TransferEnded TransferJob::send(const std::string& port, const std::filesystem::path& firmware_dir,
                                std::stop_token stop) {
  _model = std::make_unique<YModemUpdateModel>(port, firmware_dir, _report, std::move(stop));
  if (!_model->is_opened()) return _model->ended();
  if (_hooks.port_opened) _hooks.port_opened(*_model->serial_port());
  _model->warning_cb = _hooks.warned;
  _model->send_files();
  if (_model->ended().outcome != TransferOutcome::running) return _model->ended();
  // The transfer raised no end: it found no files, or the sender returned
  // without its last report.
  ProgressTranslator translator(_report);
  translator.fail(_model->files_list.empty() ? no_files_in(firmware_dir) : ended_incomplete());
  return translator.ended();
}

void TransferJob::close() {
  if (_model) _model->destroy();
}

void TransferJob::release_port_thread() {
  if (_model) _model->release_port_thread();
}
