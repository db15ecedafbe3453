// One firmware transfer: opens the remote's serial port, checks the firmware
// set of a directory and sends it as one YMODEM batch, reporting through the
// progress callback.
#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ymodem/ymodem_sender.h"
#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/held_trace.h"
#include "ymodem_applet/engine/progress_translator.h"
#include "ymodem_applet/engine/repeated_warning.h"
#include "ymodem_applet/engine/serial_line.h"
#include "ymodem_applet/engine/transfer_failure.h"

class QSerialPort;

// The callback of the command-line tool: one line per event on standard
// output, the event's number, a space and the data (2 Finished Update); a
// failure's reason is also logged, as an ERROR record.
void print_progress(ProgressEvents event, const ProgressData& data);

class YModemUpdateModel {
 public:
  // Opens `port`; when it cannot be opened, raises ABORTED with
  // "Could not open port!" and stays unopened (send_files does nothing).
  // Once `stop` is requested, the batch is cancelled at its next wait on the line.
  YModemUpdateModel(const std::string& port, std::filesystem::path files_dir, ProgressCallback progress = {},
                    std::stop_token stop = {});
  ~YModemUpdateModel();
  YModemUpdateModel(const YModemUpdateModel&) = delete;
  YModemUpdateModel& operator=(const YModemUpdateModel&) = delete;

  bool is_opened() const { return static_cast<bool>(ymodem); }
  // How the last batch ended, as told by its SUCCESS or ABORTED (the
  // port's open failure included); running before either.
  const TransferEnded& ended() const { return _translator.ended(); }

  // Checks the set ("*.bin" files, then "*.sfb" files) and sends it;
  // returns when the batch has ended, with the end it raised and the set
  // as checked. A set without files, or one its check refused, ends as
  // failed before a byte is sent. An error that no step expected ends it
  // with ABORTED too.
  TransferEnded send_files();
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
  void release_port_thread() { _line.release_thread(); }
  // The port, for an owner that watches it (tests); null when it did not open.
  QSerialPort* serial_port() const { return _line.port(); }
  ProgressCallback progresscb;
  // Told, on the transfer's thread, of each of the sender's warnings (a
  // wait that brought no answer in time, for one); they are logged either way.
  std::function<void(ymodem::WarningKind kind)> warning_cb;
  std::filesystem::path filesdir;
  std::vector<std::filesystem::path> files_list;

 private:
  void send_checked_set();

  // Declared first: the translator's and the sender's callbacks release it.
  HeldTrace _trace;
  RepeatedWarning _warnings{Logger("Model")};
  SerialLine _line;
  std::unique_ptr<ymodem::Sender> ymodem;
  ProgressTranslator _translator;
  std::vector<FirmwareFileFacts> _checked;  // the set as the batch's check read it
};
