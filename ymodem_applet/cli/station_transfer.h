// One remote's transfer at the station, on a thread of its own: the port
// is opened, used and closed on that thread. The station's loop reads its
// progress and, once it has finished, how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/cli/transfer_record.h"
#include "ymodem_applet/cli/usb_ports.h"
#include "ymodem_applet/engine/transfer_job.h"
#include "ymodem_applet/engine/transfer_failure.h"

class WorkerThread;

class StationTransfer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Progress {
    FileStarted file;  // the file being sent
    BytesSent bytes;
  };

  // Starts at once: the request's firmware set goes to the remote's port
  // (the request's), checked on the transfer's thread once the port is open.
  StationTransfer(PortIdentity remote, TransferRequest request);
  // Waits for the thread: the port is closed by then.
  ~StationTransfer();
  StationTransfer(const StationTransfer&) = delete;
  StationTransfer& operator=(const StationTransfer&) = delete;

  const std::string& port() const { return _remote.port; }
  const PortIdentity& remote() const { return _remote; }
  Clock::time_point started() const { return _started; }
  Progress progress() const;
  // Any thread: the transfer ends at its next wait on the line and its
  // remote is sent the cancel bytes. The other remotes go on.
  void cancel() { _stop.request_stop(); }
  // True once SUCCESS or ABORTED was raised. After cancel() ABORTED
  // comes only once the cancel bytes have been written (or could not be).
  bool has_reported_end() const;
  // True once the batch has ended and the port is closed.
  bool finished() const;
  // Once finished: why the transfer failed, nothing when it succeeded.
  std::optional<TransferFailure> failure() const;
  // Once finished: the firmware set as the transfer checked and sent it.
  std::vector<FirmwareFileFacts> firmware() const;
  // From the start to the end of the batch, or until now while it runs.
  std::chrono::duration<double> elapsed() const;

 private:
  void run();
  TransferEnded send();
  void on_event(ProgressEvents event, const ProgressData& data);

  const PortIdentity _remote;
  const TransferRequest _request;
  const Clock::time_point _started = Clock::now();
  mutable std::mutex _mutex;  // guards the fields below, written by the transfer's thread
  Progress _progress;
  std::optional<Clock::time_point> _ended;
  bool _reported_end = false;
  TransferEnded _end;
  std::stop_source _stop;
  // Last: the thread starts once every other member is there.
  std::unique_ptr<WorkerThread> _thread;
};
