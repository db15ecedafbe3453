// One firmware transfer: the port opened on the transfer's serial line,
// the firmware folder checked, and the checked set sent to the remote as one
// YMODEM batch, the sender's reports becoming progress events; and the
// command-line tool's line for each event.
#include "ymodem_applet/ymodemmodel.h"

#include <filesystem>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/firmware_set.h"
#include "ymodem_applet/engine/logging.h"

namespace {

const Logger& logger() {
  static const Logger instance("Model");
  return instance;
}

}  // namespace

void print_progress(ProgressEvents event, const ProgressData& data) {
  // The line is for the script that ran the tool; the log file, which a
  // person sends along with a problem, holds the reason too.
  if (event == ProgressEvents::ABORTED) logger().error("The transfer failed: " + to_text(data));
  print_line(std::to_string(value(event)) + " " + to_text(data));
}

YModemUpdateModel::YModemUpdateModel(const std::string& port, std::filesystem::path files_dir,
                                     ProgressCallback progress, std::stop_token stop)
    : progresscb(progress ? std::move(progress) : ProgressCallback(print_progress)),
      _line(_trace, std::move(stop)),
      // Whatever the trace holds was said before the event, so it comes first.
      _translator([this](ProgressEvents event, const ProgressData& data) {
        _trace.release();
        _warnings.end_series();
        progresscb(event, data);
      }) {
  if (std::optional<PortOpenFailure> failure = _line.open(port)) {
    _translator.fail(port_not_opened(std::move(*failure)));
    return;
  }
  ymodem = std::make_unique<ymodem::Sender>(
      [this](std::size_t size, double timeout) { return read_serial_wrapper(size, timeout); },
      [this](const ymodem::Bytes& data, double timeout) { write_serial_wrapper(data, timeout); },
      [this](ymodem::WarningKind kind, const std::string& what) {
        _trace.release();
        _warnings.warn(what);
        if (warning_cb) warning_cb(kind);
      });
  filesdir = std::move(files_dir);
}

YModemUpdateModel::~YModemUpdateModel() = default;

TransferEnded YModemUpdateModel::send_files() {
  if (!is_opened()) return ended();
  try {
    send_checked_set();
  } catch (const std::exception& error) {
    _translator.fail(unexpected_end(error));
  }
  _trace.release();
  _warnings.end_series();
  TransferEnded end = ended();
  end.files = _checked;
  return end;
}

void YModemUpdateModel::send_checked_set() {
  const FirmwareSet set = check_firmware_folder(filesdir);
  _checked = facts_of(set);
  files_list = set.files;
  for (const auto& file : files_list) print_line("Found file " + ymodem::utf8_text(file.filename()));
  if (set.problem && set.problem->kind == FailureKind::no_files) {
    print_line(set.problem->reason);
    _translator.fail(*set.problem);
    return;
  }
  _translator.start_batch(set);
  // A damaged or mixed firmware set can leave a remote unusable: it is
  // refused before the port sees a byte.
  if (set.problem) {
    _translator.fail(std::move(*set.problem));
    return;
  }
  // What goes to the remote is what was checked: a file changed since is
  // refused or cancelled, never sent as a mix of two releases.
  const ymodem::BatchResult result =
      ymodem->send(files_to_send(set), [this](int task_idx, const std::string& file_name, int total, int acknowledged) {
        send_file_cb(task_idx, file_name, total, acknowledged);
      });
  _translator.end_batch(result);
}

// A negative index is the batch's failure, which the sender also returns:
// the end is raised from what it returned.
void YModemUpdateModel::send_file_cb(int task_idx, const std::string& /*file_name*/, int total_packets,
                                     int success_packets) {
  if (task_idx >= 0) _translator.send_file_cb(task_idx, total_packets, success_packets);
}

// The sender's read and write operations: the line's own, on the port
// this transfer opened.
ymodem::Bytes YModemUpdateModel::read_serial_wrapper(std::size_t size, double timeout) {
  return _line.read(size, timeout);
}

void YModemUpdateModel::write_serial_wrapper(const ymodem::Bytes& data, double /*timeout*/) { _line.write(data); }

void YModemUpdateModel::destroy() { _line.close(); }
