// The wizard below the window: holds the current state and runs each
// state's entry action (port snapshots, the port watcher, the delayed
// transfer, the waits for those workers). It reports only through the
// progress callback and decides no transitions.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ymodem_applet/appenum.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/serial_ports.h"
#include "ymodem_applet/engine/transfer_job.h"

class QSerialPort;
class WorkerThread;

// Replaceable parts for tests; the window and the programs use the defaults.
struct AppModelSeams {
  PortEnumerator enumerate_ports = system_ports;
  std::chrono::milliseconds update_delay{5000};
  // How long the port watcher sleeps between two looks at the ports.
  std::chrono::milliseconds port_poll_interval{1000};
  // Told, on the transfer worker, of each port a transfer opened.
  std::function<void(QSerialPort&)> port_opened{};
};

class AppModel {
 public:
  explicit AppModel(ProgressCallback progresscb, AppModelSeams seams = {}, WarningCallback warningcb = {});
  ~AppModel();
  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  AppState State() const { return _state; }
  // Stores `state` and runs its entry action. UI thread only.
  void change_state(AppState state);
  // Stops the port watcher and waits for it, then waits for the transfer.
  void destroy();
  // Whether a transfer is scheduled or running: a wait for it would block.
  bool transfer_running() const;
  // Cuts the scheduled or running transfer short: its delay ends at once and
  // the remote is sent the cancel bytes at the transfer's next wait on the
  // line; it ends with ABORTED, as the interrupted failure. UI thread only.
  void stop_transfer();

  // The port that the watcher found last; empty before the first.
  std::optional<std::string> remembered_port() const;
  PortList ports_snapshot() const;
  // How long after entering UPDATING the transfer starts.
  std::chrono::milliseconds update_delay() const { return _seams.update_delay; }
  // The folder whose firmware files a transfer sends.
  std::filesystem::path firmware_directory() const;

 private:
  void start_port_check();
  void stop_port_check();
  void check_update_ports(const std::function<bool()>& stop);
  // One poll of the watcher; true when the watcher is done.
  bool poll_once(const std::function<bool()>& stop);
  // Drops from the snapshot the ports missing from `ports`, then gives the
  // first port of `ports` not in it.
  std::optional<std::string> forget_gone_and_find_new(const PortList& ports);
  void update_ports_list();
  // Empty when the enumeration failed (logged once per run of failures).
  std::optional<PortList> get_ports() const;
  void start_update(const std::optional<std::string>& port, const std::string& path, std::stop_token stop);
  void run_transfer(const std::optional<std::string>& port, const std::string& path, std::stop_token stop);
  // Waits until the last transfer worker has ended (through the rest of its
  // 5-second delay and the whole transfer). Despite its name it cancels
  // nothing: only stop_transfer() cuts a transfer short.
  void abort_update();
  void schedule_update();
  void wait_for_reporting_watcher();
  // The constructor's snapshot is taken on a thread of its own, so that the
  // window need not wait for the enumeration to show itself.
  void wait_for_first_snapshot() const;

  // The last transfer: its port stays open until the next one starts.
  std::unique_ptr<TransferJob> _transfer_job;
  ProgressCallback progress_cb;
  AppState _state = AppState::WELCOME;
  AppModelSeams _seams;
  WarningCallback _warning_cb;
  mutable std::mutex _ports_mutex;  // guards _ports_list and _port
  PortList _ports_list;
  Logger _logger{"Model"};
  std::optional<std::string> _port;
  std::shared_ptr<WorkerThread> _update_thread;
  // The stop of the last scheduled transfer (UI thread only).
  std::stop_source _transfer_stop;
  std::unique_ptr<WorkerThread> _port_check_thread;
  std::atomic<bool> _stop_port_check_flag{false};
  // Set by a watcher just before it reports its port; it ends right after.
  std::atomic<bool> _port_check_reported{false};
  int _port_checks_started = 0;
  mutable std::atomic<bool> _enumeration_failing{false};
  // Last, so that it ends before any member it writes goes.
  std::unique_ptr<WorkerThread> _first_snapshot;
};
