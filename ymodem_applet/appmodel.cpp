#include "ymodem_applet/appmodel.h"

#include <QThread>
#include <algorithm>

#include "ymodem_applet/engine/resources.h"
#include "ymodem_applet/engine/stoppable_sleep.h"
#include "ymodem_applet/engine/worker_thread.h"
#include "ymodem_applet/engine/progress_translator.h"

namespace {

const std::string FIRMWARE_DIR = "firmwarebins";

bool contains(const PortList& ports, const std::string& name) {
  return std::find(ports.begin(), ports.end(), name) != ports.end();
}

}  // namespace

AppModel::AppModel(ProgressCallback progresscb, AppModelSeams seams, WarningCallback warningcb)
    : progress_cb(std::move(progresscb)), _seams(std::move(seams)), _warning_cb(std::move(warningcb)) {
  _first_snapshot = std::make_unique<WorkerThread>([this] {
    PortList ports = get_ports().value_or(PortList{});
    std::lock_guard lock(_ports_mutex);
    _ports_list = std::move(ports);
  });
}

AppModel::~AppModel() {
  // The workers read this object's members, so they end before any member
  // goes; after destroy() both waits return at once.
  _stop_port_check_flag = true;
  if (_port_check_thread) _port_check_thread->wait();
  if (_update_thread) _update_thread->wait();
}

void AppModel::change_state(AppState state) {
  _state = state;
  switch (state) {
    case AppState::WELCOME:
    case AppState::WARNING:
    case AppState::COMPLETED:
      break;
    case AppState::PUT_DUT_INUP:
      stop_port_check();
      update_ports_list();
      break;
    case AppState::WAIT_PORT:
      start_port_check();
      break;
    case AppState::WAIT_START:
      wait_for_reporting_watcher();
      break;
    case AppState::UPDATING:
      _logger.info("Starting update");
      schedule_update();
      break;
    case AppState::FAILED:
      if (transfer_running()) abort_update();
      break;
    default:
      _logger.error("Unrecognised State to change into");
      break;
  }
}

void AppModel::destroy() {
  stop_port_check();
  abort_update();
}

std::optional<std::string> AppModel::remembered_port() const {
  std::lock_guard lock(_ports_mutex);
  return _port;
}

bool AppModel::transfer_running() const { return _update_thread && _update_thread->is_alive(); }

PortList AppModel::ports_snapshot() const {
  wait_for_first_snapshot();
  std::lock_guard lock(_ports_mutex);
  return _ports_list;
}

std::filesystem::path AppModel::firmware_directory() const { return resource_path(FIRMWARE_DIR); }

void AppModel::start_port_check() {
  update_ports_list();
  _stop_port_check_flag = false;
  _port_check_reported = false;
  // The previous watcher has reported its port or been stopped and waited
  // for, so replacing its handle (which waits) returns at once.
  _port_check_thread = std::make_unique<WorkerThread>([this] {
    check_update_ports([this] { return _stop_port_check_flag.load(); });
  });
  ++_port_checks_started;
}

void AppModel::stop_port_check() {
  debug_trace(_port_check_thread ? "Stopping port check thread #" + std::to_string(_port_checks_started)
                                 : std::string("No port check thread was started"));
  _stop_port_check_flag = true;
  if (_port_check_thread) _port_check_thread->wait();
}

void AppModel::check_update_ports(const std::function<bool()>& stop) {
  _logger.info("Spawned port check thread");
  while (!poll_once(stop)) QThread::msleep(static_cast<unsigned long>(_seams.port_poll_interval.count()));
}

bool AppModel::poll_once(const std::function<bool()>& stop) {
  try {
    const std::optional<PortList> ports = get_ports();
    if (stop()) {
      _logger.warning("Stopping update ports thread");
      // After a failed enumeration the old snapshot stays, as in update_ports_list.
      std::lock_guard lock(_ports_mutex);
      if (ports) _ports_list = *ports;
      return true;
    }
    if (!ports) return false;
    const std::optional<std::string> found = forget_gone_and_find_new(*ports);
    if (!found) return false;
    _logger.info("Found port");
    _port_check_reported = true;
    progress_cb(ProgressEvents::FOUND_USB, PortFound{*found});
    std::lock_guard lock(_ports_mutex);
    _port = *found;
    _ports_list = *ports;
    return true;
  } catch (const std::exception& error) {
    // The remote may still come; a watcher that died would leave the wizard
    // waiting for ever.
    _logger.warning(std::string("The port check failed, polling goes on: ") + error.what());
    return false;
  }
}

// A port that has gone leaves the snapshot, so that the remote, plugged in
// too early and then unplugged and plugged in again, counts as new: the
// person can always recover by replugging the cable.
std::optional<std::string> AppModel::forget_gone_and_find_new(const PortList& ports) {
  wait_for_first_snapshot();
  std::lock_guard lock(_ports_mutex);
  std::erase_if(_ports_list, [&](const std::string& name) { return !contains(ports, name); });
  const auto found =
      std::find_if(ports.begin(), ports.end(), [&](const std::string& name) { return !contains(_ports_list, name); });
  if (found == ports.end()) return std::nullopt;
  return *found;
}

void AppModel::update_ports_list() {
  // After a failed enumeration the old snapshot stays: an empty one would
  // make every port present count as newly plugged in.
  // Nor may the constructor's snapshot, coming late, replace this one;
  // the enumerations also keep their order.
  wait_for_first_snapshot();
  std::optional<PortList> ports = get_ports();
  if (!ports) return;
  std::lock_guard lock(_ports_mutex);
  _ports_list = std::move(*ports);
}

void AppModel::wait_for_first_snapshot() const { _first_snapshot->wait(); }

std::optional<PortList> AppModel::get_ports() const {
  try {
    PortList ports = _seams.enumerate_ports();
    _enumeration_failing = false;
    return ports;
  } catch (const std::exception& error) {
    if (!_enumeration_failing.exchange(true)) {
      _logger.warning(std::string("Listing the serial ports failed, counting none: ") + error.what());
    }
    return std::nullopt;
  }
}

void AppModel::wait_for_reporting_watcher() {
  // FOUND_USB is reported before the watcher remembers the port; a driver
  // quicker than a person could otherwise press Update in between.
  if (_port_check_thread && _port_check_reported) _port_check_thread->wait();
}

void AppModel::schedule_update() {
  const std::optional<std::string> port = remembered_port();
  std::shared_ptr<WorkerThread> previous = _update_thread;
  const auto delay = _seams.update_delay;
  _transfer_stop = std::stop_source();
  _update_thread = std::make_shared<WorkerThread>([this, port, previous, delay, stop = _transfer_stop.get_token()]() mutable {
    sleep_unless_stopped(delay, stop);
    // The previous transfer may still be closing its batch; its model is
    // destroyed only once it has ended.
    if (previous) previous->wait();
    previous.reset();
    // A transfer stopped in its delay still opens the port, so that the
    // remote hears the cancel and the end is told as for any other stop.
    start_update(port, FIRMWARE_DIR, stop);
  });
}

void AppModel::stop_transfer() {
  if (transfer_running()) _logger.warning("Stopping the transfer: the person asked to");
  _transfer_stop.request_stop();
}

void AppModel::start_update(const std::optional<std::string>& port, const std::string& path, std::stop_token stop) {
  try {
    run_transfer(port, path, std::move(stop));
  } catch (const std::exception& error) {
    // The transfer itself tells every error of its own; this one came
    // before it could (the folder's place could not be had).
    fail_unexpectedly(progress_cb, error);
  }
  // The port stays open after this worker ends; the next worker or the
  // model's end closes it, on their own thread.
  if (_transfer_job) _transfer_job->release_port_thread();
}

void AppModel::run_transfer(const std::optional<std::string>& port, const std::string& path, std::stop_token stop) {
  if (_transfer_job) _transfer_job->close();
  _transfer_job = std::make_unique<TransferJob>(progress_cb, TransferHooks{_warning_cb, _seams.port_opened});
  _transfer_job->run({port.value_or(""), resource_path(path)}, std::move(stop));
}

void AppModel::abort_update() {
  if (_update_thread) _update_thread->wait();
}
