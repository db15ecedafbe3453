#include "ymodem_applet/cli/station.h"

#include "ymodem_applet/cli/terminal_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ymodem/transport.h"
#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/firmware_set.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/serial_access.h"
#include "ymodem_applet/cli/batch_figures.h"
#include "ymodem_applet/cli/station_output.h"
#include "ymodem_applet/cli/station_tally.h"
#include "ymodem_applet/cli/station_transfer.h"
#include "ymodem_applet/cli/transfer_record.h"
#include "ymodem_applet/cli/station_watch.h"
#include "ymodem_applet/engine/stop_signals.h"
#include "ymodem_applet/cli/terminal_progress.h"
#include "ymodem_applet/cli/text_columns.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the loop looks at the stop signals and the transfers, and
// redraws the live block: often enough for a person, idle otherwise.
constexpr std::chrono::milliseconds TICK{100};

struct PendingRemote {
  PortIdentity remote;
  Clock::time_point start_at;
};

PortList names_of(const PortIdentities& ports) {
  PortList names;
  for (const PortIdentity& port : ports) names.push_back(port.port);
  return names;
}

std::string join(const PortList& ports) {
  return std::accumulate(ports.begin(), ports.end(), std::string(),
                         [](const std::string& all, const std::string& port) {
                           return all.empty() ? port : all + ", " + port;
                         });
}

class Station {
 public:
  // `count_in_live_block`: the live block shows the running count on the
  // screen of the station's lines, which then leave it out after each end.
  Station(const StationSettings& settings, StationOutput& output, bool count_in_live_block)
      : _settings(settings), _output(output), _count_in_live_block(count_in_live_block) {}

  int run();

 private:
  bool firmware_set_can_be_sent();
  void poll();
  std::optional<PortIdentities> enumerate();
  void take_present_ports(const PortIdentities& ports);
  void on_arrivals(const PortList& ports);
  bool is_to_be_updated(const PortIdentity& port);
  void on_departures(const PortList& ports);
  void start_due_transfers();
  bool transfer_runs_on(const std::string& port) const;
  void report_finished_transfers();
  void report_end(const StationTransfer& transfer, const std::optional<TransferFailure>& failure);
  void write_record(const StationTransfer& transfer, const std::optional<TransferFailure>& failure);
  bool record_file_can_be_written();
  void show_live_block();
  std::string live_row(const StationTransfer& transfer) const;
  int stop();
  bool every_cancel_is_written() const;
  [[noreturn]] void end_at_once();

  const StationSettings& _settings;
  StationOutput& _output;
  const bool _count_in_live_block;
  Logger _logger{"Station"};
  std::size_t _file_count = 0;  // of the set, as the station checked it at start
  std::optional<PortWatch> _watch;  // from the first enumeration that worked
  PortIdentities _present;          // as the last enumeration that worked gave them
  std::vector<std::string> _told_not_matching;
  bool _enumeration_failing = false;
  std::vector<PendingRemote> _pending;
  std::vector<std::unique_ptr<StationTransfer>> _running;
  StationTally _tally;
  std::optional<RecordFile> _record;
};

int Station::run() {
  if (!firmware_set_can_be_sent() || !record_file_can_be_written()) return 1;
  auto next_poll = Clock::now();
  while (first_stop_signal() == 0) {
    if (Clock::now() >= next_poll) {
      poll();
      next_poll = Clock::now() + _settings.poll_interval;
    }
    start_due_transfers();
    report_finished_transfers();
    show_live_block();
    std::this_thread::sleep_for(TICK);
  }
  return stop();
}

// Each transfer checks the set again before its port sees a byte; this
// check only spares the bench a station that could update nothing.
bool Station::firmware_set_can_be_sent() {
  const FirmwareSet set = check_firmware_folder(_settings.firmware_dir);
  if (set.problem) {
    _logger.error("The station cannot start: " + set.problem->reason);
    _output.line(set.problem->reason);
    return false;
  }
  _file_count = set.files.size();
  return true;
}

void Station::poll() {
  if (_watch && !_settings.ports_may_have_changed()) return;
  std::optional<PortIdentities> ports = enumerate();
  if (!ports) return;
  _present = std::move(*ports);
  if (!_watch) return take_present_ports(_present);
  const PortWatch::Changes changes = _watch->update(names_of(_present));
  on_departures(changes.left);
  on_arrivals(changes.arrived);
}

// A failed enumeration changes nothing: counting no ports would take every
// remote for unplugged, and for new once the enumeration works again.
std::optional<PortIdentities> Station::enumerate() {
  try {
    PortIdentities ports = _settings.enumerate_ports();
    _enumeration_failing = false;
    return ports;
  } catch (const std::exception& error) {
    if (!_enumeration_failing) _logger.warning(std::string("Listing the serial ports failed: ") + error.what());
    _enumeration_failing = true;
    return std::nullopt;
  }
}

// The station is ready once it knows the ports there at start, so that
// only remotes plugged in after this line can count as new.
void Station::take_present_ports(const PortIdentities& ports) {
  const std::string only = _settings.match ? " (only USB " + usb_id_text(*_settings.match) + ")" : "";
  if (_settings.demo) _output.line(clock_time() + " DEMO: the remotes are simulated, no real port is touched");
  _output.line(clock_time() + " station: " + std::to_string(_file_count) + " firmware files from " +
               ymodem::utf8_text(_settings.firmware_dir) + only + "; plug remotes in, Ctrl+C stops");
  const PortList names = names_of(ports);
  _watch.emplace(names);
  if (_settings.all_ports) return on_arrivals(names);
  if (!ports.empty()) _output.line(clock_time() + " left alone (there at start): " + join(names));
}

void Station::on_arrivals(const PortList& ports) {
  for (const std::string& name : ports) {
    const auto port = std::find_if(_present.begin(), _present.end(), [&](const auto& p) { return p.port == name; });
    if (port == _present.end() || !is_to_be_updated(*port)) continue;
    _pending.push_back({*port, Clock::now() + _settings.start_delay});
  }
}

// Another USB serial device on the bench is never sent firmware. It is
// told once: a device that comes and goes would otherwise fill the screen.
bool Station::is_to_be_updated(const PortIdentity& port) {
  if (!_settings.match || port.usb == _settings.match) return true;
  if (std::find(_told_not_matching.begin(), _told_not_matching.end(), port.port) == _told_not_matching.end()) {
    _told_not_matching.push_back(port.port);
    const std::string identity = port.usb ? "USB " + usb_id_text(*port.usb) : "not a USB device";
    const std::string text = remote_name(port) + " left alone: " + identity + ", not USB " + usb_id_text(*_settings.match);
    _output.line(clock_time() + " " + text);
    _logger.info(text);
  }
  return false;
}

// A remote unplugged during its delay was never touched: it counts as
// nothing, and comes back as a new remote.
void Station::on_departures(const PortList& ports) {
  std::erase_if(_pending, [&](const PendingRemote& remote) {
    const bool left = std::find(ports.begin(), ports.end(), remote.remote.port) != ports.end();
    if (left) _logger.info(remote_name(remote.remote) + " was unplugged before its transfer started");
    return left;
  });
}

// A port that came back while its previous remote's transfer still runs
// waits until that transfer has closed it.
void Station::start_due_transfers() {
  const auto now = Clock::now();
  std::erase_if(_pending, [&](const PendingRemote& remote) {
    if (remote.start_at > now || transfer_runs_on(remote.remote.port)) return false;
    _running.push_back(std::make_unique<StationTransfer>(remote.remote, TransferRequest{remote.remote.port, _settings.firmware_dir}));
    _output.line(started_line(remote_name(remote.remote)));
    _logger.info(remote_name(remote.remote) + " started");
    return true;
  });
}

bool Station::transfer_runs_on(const std::string& port) const {
  return std::any_of(_running.begin(), _running.end(), [&](const auto& transfer) { return transfer->port() == port; });
}

void Station::report_finished_transfers() {
  std::erase_if(_running, [&](const std::unique_ptr<StationTransfer>& transfer) {
    if (!transfer->finished()) return false;
    report_end(*transfer, transfer->failure());
    return true;
  });
}

void Station::report_end(const StationTransfer& transfer, const std::optional<TransferFailure>& failure) {
  const double seconds = transfer.elapsed().count();
  _tally.count(!failure);
  write_record(transfer, failure);
  const std::string name = remote_name(transfer.remote());
  if (failure) {
    const std::string reason = reason_with_port_words(*failure);
    _output.line(failed_line(name, reason));
    _logger.error(name + " failed after " + minutes_and_seconds(transfer.elapsed()) + ": " + reason);
  } else {
    _output.line(done_line(name, seconds));
    _logger.info(name + " updated in " + minutes_and_seconds(transfer.elapsed()));
  }
  if (!_count_in_live_block) _output.line(_tally.count_line());
}

// A record that cannot be written is told at each end; the transfers go on,
// since the remotes on the bench are not at fault.
void Station::write_record(const StationTransfer& transfer, const std::optional<TransferFailure>& failure) {
  if (!_record) return;
  try {
    _record->append(json_line({record_time(), transfer.remote(), transfer.firmware(), failure, transfer.elapsed().count()}));
  } catch (const std::exception& error) {
    _logger.error(std::string(error.what()) + "; " + remote_name(transfer.remote()) + " has no record");
    _output.line(clock_time() + " " + error.what() + "; " + remote_name(transfer.remote()) + " has no record");
  }
}

// A bench that keeps a record must never run without it.
bool Station::record_file_can_be_written() {
  if (!_settings.record_file) return true;
  try {
    _record.emplace(*_settings.record_file);
    return true;
  } catch (const std::exception& error) {
    _logger.error(std::string("The station cannot start: ") + error.what());
    _output.line(error.what());
    return false;
  }
}

void Station::show_live_block() {
  std::vector<std::string> block{_tally.count_line() + "; running " + std::to_string(_running.size()) +
                                 ", waiting " + std::to_string(_pending.size())};
  for (const auto& transfer : _running) block.push_back(live_row(*transfer));
  const auto now = Clock::now();
  for (const PendingRemote& remote : _pending) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(std::max(remote.start_at - now, Clock::duration{}));
    block.push_back("  " + remote_name(remote.remote) + "  starts in " + std::to_string(left.count()) + " s");
  }
  _output.show(std::move(block));
}

std::string Station::live_row(const StationTransfer& transfer) const {
  const StationTransfer::Progress progress = transfer.progress();
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3.0f%%", percent_sent(progress.bytes));
  const std::string time = time_left(progress.bytes, transfer.elapsed())
                               .value_or(minutes_and_seconds(transfer.elapsed()) + " elapsed");
  const std::string figures = "file " + std::to_string(progress.file.index + 1) + " of " +
                              std::to_string(_file_count) + "  " + percent + "  " + time;
  // On a narrow terminal the remote's name gives way, never the figures.
  std::string name = remote_name(transfer.remote());
  const int columns = terminal_columns();
  const int room_for_name = columns - 1 - 4 - text_columns(figures);
  if (columns > 0 && text_columns(name) > room_for_name) name = shorten_to_columns(name, std::max(room_for_name, 8));
  return "  " + name + "  " + figures;
}

// The first stop only ends the watch: the running transfers go on to their
// end, since a cancelled remote must be done again. The second stop
// cancels them (each transfer at its next wait on the line), and a third ends
// the station once their cancel bytes are written.
int Station::stop() {
  _logger.info("Stopping: " + std::to_string(_running.size()) + " transfers running, " +
               std::to_string(_pending.size()) + " remotes not started");
  for (const PendingRemote& remote : _pending) {
    _logger.info(remote_name(remote.remote) + " was not started: the station stopped");
  }
  _tally.count_not_started(static_cast<int>(_pending.size()));
  _pending.clear();
  if (!_running.empty()) {
    _output.line(clock_time() + " stopping: " + std::to_string(_running.size()) +
                 " still running and left to finish; a second Ctrl+C cancels them");
  }
  bool cancelling = false;
  while (!_running.empty()) {
    report_finished_transfers();
    if (!cancelling && stop_signal() != 0 && !_running.empty()) {
      cancelling = true;
      _output.line(clock_time() + " cancelling " + std::to_string(_running.size()) +
                   " running; a third Ctrl+C ends at once");
      for (const auto& transfer : _running) transfer->cancel();
    }
    if (stop_signal_count() >= 3 && every_cancel_is_written()) end_at_once();
    show_live_block();
    std::this_thread::sleep_for(TICK);
  }
  _output.show({});
  _output.line(clock_time() + " " + _tally.summary_line());
  _logger.info(_tally.summary_line());
  return _tally.exit_status();
}

bool Station::every_cancel_is_written() const {
  return std::all_of(_running.begin(), _running.end(),
                     [](const auto& transfer) { return transfer->has_reported_end() || transfer->finished(); });
}

// Ports still closing and threads still ending are left to the system.
void Station::end_at_once() {
  for (const auto& transfer : _running) {
    report_end(*transfer, transfer->failure().value_or(
                              TransferFailure{FailureKind::interrupted, ymodem::Interrupted().what(), "", std::nullopt}));
  }
  _output.show({});
  _output.line(clock_time() + " " + _tally.summary_line());
  _logger.info(_tally.summary_line() + "; ended at once by a third stop signal");
  std::_Exit(exit_status_for(first_stop_signal()));
}

// The transfers' own lines (the files found, the debug trace) are the
// single-port tool's; at a station, standard output has one line per
// start and end of a remote.
class TransferLinesMuted {
 public:
  TransferLinesMuted() {
    show_debug_traces(false);
    std::cout.setstate(std::ios::badbit);
  }
  ~TransferLinesMuted() {
    std::cout.clear();
    show_debug_traces(true);
  }
};

// Records go through the live block so that they never break it. When the
// station's lines are on the same screen, they tell every event already:
// the records then go to the log file only.
class RecordsThrough {
 public:
  RecordsThrough(StationOutput& output, bool to_file_only) : _file(log_file_path()) {
    configure_logging(LogLevel::INFO, [&output, to_file_only](const std::string& line) {
      if (!to_file_only) output.record(line);
    });
    if (_file) log_to_file(*_file);
  }
  ~RecordsThrough() {
    configure_logging(LogLevel::INFO);
    if (_file) log_to_file(*_file);
  }

 private:
  std::optional<std::filesystem::path> _file;
};

}  // namespace

int run_station(const StationSettings& settings, std::string_view program) {
  // The first stop lets the running transfers finish.
  install_stop_signals(2);
  // The live block moves the cursor: without escape sequences, lines only.
  const StandardStreams streams = inspect_standard_streams();
  const bool live = streams.error_is_terminal && TerminalScreen::enable_vt_sequences();
  StationOutput output(stdout, stderr, live ? stderr : nullptr);
  const TransferLinesMuted muted;
  // One screen shows each event once: the lines, not their records, and
  // the count in the live block, not after each end as well.
  const bool one_screen = live && streams.output_on_same_terminal;
  const RecordsThrough records(output, one_screen);
  log_program_start(Logger("Model"), program);
  return Station(settings, output, one_screen).run();
}
