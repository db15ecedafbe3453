// One firmware transfer: opens the remote's serial port, finds the firmware
// files of a directory and sends them as one YMODEM batch, reporting
// through the progress callback.
#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"
#include "ymodem_applet/appenum.h"
#include "ymodem_applet/held_trace.h"
#include "ymodem_applet/progress_translator.h"
#include "ymodem_applet/serial_access.h"

class QDeadlineTimer;
class QSerialPort;

// The callback of the command-line tool: one line per event on standard
// output, the event's number, a space and the data (2 Finished Update).
void print_progress(ProgressEvents event, const ProgressData& data);

// The reason told for an error that no step of the transfer expected.
std::string unexpected_failure_reason(const std::exception& error);

class YModemUpdateModel {
 public:
  // Opens `port`; when it cannot be opened, raises ABORTED with
  // "Could not open port!" and stays unopened (send_files does nothing).
  YModemUpdateModel(const std::string& port, std::filesystem::path files_dir, ProgressCallback progress = {});
  ~YModemUpdateModel();
  YModemUpdateModel(const YModemUpdateModel&) = delete;
  YModemUpdateModel& operator=(const YModemUpdateModel&) = delete;

  bool is_opened() const { return static_cast<bool>(ymodem); }
  // Why the port could not be opened; nothing when it was.
  const std::optional<PortOpenFailure>& open_failure() const { return _open_failure; }
  // How the last batch ended, as told by its SUCCESS or ABORTED.
  TransferOutcome outcome() const { return _translator.outcome(); }

  // Builds the batch ("*.bin" files, then "*.sfb" files) and sends it;
  // returns when the batch has ended.
  void send_files();
  void send_file_cb(int task_idx, const std::string& file_name, int total_packets, int success_packets);
  ymodem::Bytes read_serial_wrapper(std::size_t size, double timeout);
  void write_serial_wrapper(const ymodem::Bytes& data, double timeout);
  // Closes the port; the batch send must have returned. Any thread may call
  // it once the port's thread has released it (below), or on that thread.
  void destroy();
  // Called on the port's own thread when it is done with the line (a worker
  // about to end): the port then belongs to no thread, and whichever thread
  // closes or deletes it later takes it over first, as Qt requires of a
  // port's notifiers. The port stays open meanwhile.
  void release_port_thread();
  // The port, for an owner that watches it (tests); null when it did not open.
  QSerialPort* serial_port() const { return _serial_port.get(); }
  // May be called from any thread: the batch then ends at its next wait on
  // the line, cancelling the receiver, with ABORTED and a reason saying that
  // it was interrupted here. A stop signal (stop_signals.h) does the same.
  void request_stop() noexcept { _stop_requested.store(true); }

  ProgressCallback progresscb;
  std::filesystem::path filesdir;
  std::vector<std::filesystem::path> files_list;

 private:
  bool open_port(const std::string& port);
  void raise_modem_lines(QSerialPort& serial);
  void ensure_open();
  void take_port_to_this_thread();
  void throw_if_stopped();
  template <typename Wait>
  bool wait_until(const QDeadlineTimer& deadline, Wait wait);

  // Declared first: the translator's and the sender's callbacks release it.
  HeldTrace _trace;
  std::unique_ptr<QSerialPort> _serial_port;
  std::unique_ptr<ymodem::Sender> ymodem;
  ProgressTranslator _translator;
  std::optional<PortOpenFailure> _open_failure;
  std::atomic<bool> _stop_requested{false};
  bool _interrupted = false;  // the sender was told of the stop (transfer thread only)
};
