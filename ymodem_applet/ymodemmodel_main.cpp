// The command-line transfer tool: sends the firmware files of a directory
// to a serial port, one line per progress event, without any window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/failure_sentence.h"
#include "ymodem_applet/engine/listed_ports.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/cli/station.h"
#include "ymodem_applet/engine/stop_signals.h"
#include "ymodem_applet/cli/terminal_progress.h"
#include "ymodem_applet/cli/terminal_screen.h"
#include "ymodem_applet/cli/transfer_record.h"
#include "ymodem_applet/cli/usb_ports.h"
#include "ymodem_applet/engine/transfer_job.h"
#include "ymodem_applet/engine/version.h"
#include "ymodem_applet/ymodemmodel.h"

namespace {

constexpr int EXIT_TRANSFER_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* PROGRAM_NAME = "ZEdiraVeviduziDidudez";
constexpr const char* DEFAULT_PORT = "/dev/ttyACM0";

// Qt names the program by the path it was started with; the usage names it
// by its own name, wherever it lies.
QString usage_text(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  const QString started_as = QCoreApplication::arguments().constFirst();
  text.replace(text.indexOf(started_as), started_as.size(), PROGRAM_NAME);
  return text;
}

QString help_text(const QCommandLineParser& parser) {
  return usage_text(parser) + QStringLiteral(
      "\nWithout --port the port is %1; without --fdir the files of the current\n"
      "directory are sent.\n"
      "\nWith --station the tool watches the serial ports instead: every remote\n"
      "plugged in (also again on the same port) is updated 5 s later, several at\n"
      "once, with one line as each starts and ends and the count so far. Ports\n"
      "there at start are left alone unless --station-all is given. Ctrl+C stops\n"
      "watching and lets the running transfers finish; a second Ctrl+C cancels\n"
      "them, a third ends at once. With --match VID:PID only remotes of that USB\n"
      "identity are updated. Exit status 0 when every remote found was updated,\n"
      "1 when one failed or was not started because of the stop.\n"
      "\nWith --list the tool prints the serial ports with their USB identity.\n"
      "\nExit status:\n"
      "  0    every file and the end of the batch were acknowledged\n"
      "       (or the remote went away or stayed silent after the end of the batch)\n"
      "  1    the transfer failed, the port could not be opened, or no firmware file\n"
      "       was found\n"
      "  2    the command line was wrong\n"
      "  129  stopped by SIGHUP (the terminal was closed); the remote was told to\n"
      "       cancel the transfer\n"
      "  130  stopped by Ctrl+C (SIGINT); the remote was told to cancel the transfer\n"
      "  143  stopped by SIGTERM (on Windows: Ctrl+Break, or the console window was\n"
      "       closed); the remote was told to cancel the transfer\n"
      "A standard output closed early (| head) stops nothing: the transfer goes on\n"
      "to its end and the status is as above.\n").arg(DEFAULT_PORT);
}

struct Options {
  QString port;
  QString fdir;
  bool quiet = false;
  bool station = false;
  bool station_all = false;
  std::optional<UsbId> match;
  bool list = false;
  std::optional<std::filesystem::path> record_file;
  std::optional<std::filesystem::path> demo_ports_file;
};

[[noreturn]] void usage_error(const QCommandLineParser& parser, const char* message) {
  std::fprintf(stderr, "%s\n%s: error: %s\n", qPrintable(usage_text(parser)), PROGRAM_NAME, message);
  std::exit(EXIT_USAGE);
}

// Exits with 0 after a help option and with 2 and the usage after a bad
// command line: asking for help never goes on to a transfer.
Options parse_options(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Sends the *.bin and then the *.sfb files of a directory over YMODEM.");
  // Qt's help option also brings --help-all; both only print the help here.
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption port_option({"p", "port"}, "COM port", "port", DEFAULT_PORT);
  const QCommandLineOption fdir_option({"d", "fdir"}, "directory of files", "fdir");
  const QCommandLineOption quiet_option({"q", "quiet"}, "no debug trace lines; event and file lines stay");
  const QCommandLineOption station_option("station", "update every remote plugged in, until Ctrl+C");
  const QCommandLineOption station_all_option("station-all", "--station, and update the ports there at start too");
  const QCommandLineOption match_option("match", "--station: update only remotes of this USB vendor and product",
                                        "VID:PID");
  const QCommandLineOption list_option("list", "list the serial ports with their USB identity");
  const QCommandLineOption record_option("record", "append one JSON line per remote updated to FILE", "FILE");
  const QCommandLineOption demo_option(
      "demo", "--station: the remotes are the simulated ones listed in FILE (scripts/run.sh --demo)", "FILE");
  parser.addOption(port_option);
  parser.addOption(fdir_option);
  parser.addOption(quiet_option);
  parser.addOption(station_option);
  parser.addOption(station_all_option);
  parser.addOption(match_option);
  parser.addOption(list_option);
  parser.addOption(record_option);
  parser.addOption(demo_option);
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n%s: error: %s\n", qPrintable(usage_text(parser)), PROGRAM_NAME,
                 qPrintable(parser.errorText()));
    std::exit(EXIT_USAGE);
  }
  if (parser.isSet("help") || parser.isSet("help-all")) {
    std::printf("%s", qPrintable(help_text(parser)));
    std::exit(0);
  }
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "%s\n%s: error: unrecognized arguments: %s\n", qPrintable(usage_text(parser)),
                 PROGRAM_NAME, qPrintable(parser.positionalArguments().join(' ')));
    std::exit(EXIT_USAGE);
  }
  // An empty name would be taken for a port or a folder, and fail far from its cause.
  if (parser.value(port_option).isEmpty()) usage_error(parser, "--port names no port");
  if (parser.isSet(fdir_option) && parser.value(fdir_option).isEmpty()) usage_error(parser, "--fdir names no folder");
  const bool station = parser.isSet(station_option) || parser.isSet(station_all_option);
  if (station && parser.isSet(port_option)) usage_error(parser, "--station watches every port and takes no --port");
  std::optional<UsbId> match;
  if (parser.isSet(match_option)) {
    if (!station) usage_error(parser, "--match chooses the remotes of --station");
    match = parse_usb_id(parser.value(match_option).toStdString());
    if (!match) usage_error(parser, "--match takes a USB vendor and product in hexadecimal, as 0483:5740");
  }
  std::optional<std::filesystem::path> demo_ports_file;
  if (parser.isSet(demo_option)) {
    if (!station) usage_error(parser, "--demo lists the simulated remotes of --station");
    demo_ports_file = std::filesystem::path(parser.value(demo_option).toStdU16String());
  }
  std::optional<std::filesystem::path> record_file;
  if (parser.isSet(record_option)) record_file = std::filesystem::path(parser.value(record_option).toStdU16String());
  return {parser.value(port_option), parser.isSet(fdir_option) ? parser.value(fdir_option) : ".",
          parser.isSet(quiet_option), station, parser.isSet(station_all_option), match,
          parser.isSet(list_option), record_file, demo_ports_file};
}

// What a person at a terminal gets besides the event lines.
struct TerminalView {
  TerminalProgress* live = nullptr;  // the live line on standard error
  // The event lines share the live line's screen, which shows every
  // fraction: their own fraction lines are left out there.
  bool live_shows_fractions = false;
};

// The event lines, as scripts read them. A folder without firmware files
// is told by the transfer's own line, as ever, not by an event line; the
// live line on the same terminal shows every fraction, so their lines are
// left out there.
void print_event_line(ProgressEvents event, const ProgressData& data, const TerminalView& view) {
  if (event == ProgressEvents::UPDATE_PP && view.live_shows_fractions) return;
  if (event == ProgressEvents::ABORTED) {
    const std::optional<TransferFailure>& failure = std::get<TransferEnded>(data).failure;
    if (failure && failure->kind == FailureKind::no_files) return;
  }
  print_progress(event, data);
}

// The failure line stays as scripts read it; the log names the folder that
// held no files, and a person is told, as the wizard tells it, what to do.
void tell_failure(const TransferFailure& failure, const TerminalView& view) {
  if (failure.kind == FailureKind::no_files) {
    std::error_code error;
    const bool missing = !std::filesystem::is_directory(ymodem::path_from_utf8(failure.detail), error);
    Logger("Model").warning(missing ? "The firmware folder " + failure.detail + " does not exist"
                                    : "No valid files found in " + failure.detail);
    if (view.live && missing) {
      std::cerr << "The firmware folder " << failure.detail << " does not exist: check the folder given with --fdir."
                << std::endl;
      return;
    }
  }
  if (view.live) std::cerr << failure_sentence(failure) << std::endl;
}

// The port's USB identity, where the system gives one.
PortIdentity identity_of(const std::string& port) {
  try {
    for (PortIdentity known : system_port_identities()) {
      if (known.port == port) return known;
    }
  } catch (const std::exception&) {
    // The record then names the port alone.
  }
  return PortIdentity::named(port);
}

// Writes the transfer's record line, when one is kept.
class TransferRecorder {
 public:
  explicit TransferRecorder(const Options& options) {
    if (!options.record_file) return;
    _file.emplace(*options.record_file);  // throws with the reason
  }
  // The record names the set as the transfer checked and sent it.
  void write(const std::string& port, const TransferEnded& end) {
    if (!_file) return;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - _started;
    try {
      _file->append(json_line({record_time(), identity_of(port), end.files, end.failure, seconds.count()}));
    } catch (const std::exception& error) {
      Logger("Model").error(error.what());
    }
  }

 private:
  std::optional<RecordFile> _file;
  const std::chrono::steady_clock::time_point _started = std::chrono::steady_clock::now();
};

int transfer(const Options& options, const TerminalView& view) {
  std::optional<TransferRecorder> recorder;
  try {
    recorder.emplace(options);
  } catch (const std::exception& error) {
    Logger("Model").error(error.what());
    return EXIT_TRANSFER_FAILED;
  }
  TransferJob job([&](ProgressEvents event, const ProgressData& data) {
    print_event_line(event, data, view);
    if (view.live) view.live->on_event(event, data);
  });
  std::stop_source stop;
  const StopSignalFeed signals_stop(stop);
  const TransferEnded end =
      job.run({options.port.toStdString(), std::filesystem::path(options.fdir.toStdU16String())}, stop.get_token());
  const bool succeeded = end.outcome == TransferOutcome::succeeded;
  if (view.live) view.live->finish(succeeded);
  recorder->write(options.port.toStdString(), end);
  if (succeeded) return 0;
  if (end.failure) tell_failure(*end.failure, view);
  if (stop_signal() == 0) return EXIT_TRANSFER_FAILED;
  Logger("Model").warning("Stopped by " + stop_signal_name(stop_signal()) + ": the remote was told to cancel the transfer");
  // A shell tells a program that a signal ended by 128 plus its number.
  return exit_status_for(stop_signal());
}

// On a terminal the live line and every other line written there keep
// out of each other's way.
int transfer_on_terminal(const Options& options) {
  const StandardStreams streams = inspect_standard_streams();
  if (!streams.error_is_terminal) return transfer(options, {});
  TerminalScreen screen(stderr, TerminalScreen::enable_vt_sequences());
  const ScreenRedirection redirection(screen, streams.output_on_same_terminal);
  TerminalProgress display(screen);
  return transfer(options, {&display, streams.output_on_same_terminal});
}

// The simulated remotes are pseudo-terminals that the demo lists in a
// file: they have no USB identity, and the file changes without any device
// node coming or going.
void use_demo_remotes(StationSettings& settings, const std::filesystem::path& ports_file) {
  settings.demo = true;
  settings.enumerate_ports = [listed = ports_listed_in(ports_file)] {
    PortIdentities ports;
    for (std::string& port : listed()) ports.push_back(PortIdentity::named(std::move(port)));
    return ports;
  };
  settings.ports_may_have_changed = [] { return true; };
}

// One line a port; the status is 0 also when there is none.
int list_ports() {
  for (const PortIdentity& port : system_port_identities()) std::printf("%s\n", listing_line(port).c_str());
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // From the start a Ctrl+C cancels the remote instead of ending the
  // program in the middle of a block, and a closed output ends nothing.
  install_stop_signals();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(PROGRAM_NAME);
  QCoreApplication::setApplicationVersion(updater_version());
  const Options options = parse_options(QCoreApplication::arguments());
  if (options.list) return list_ports();
  configure_logging(LogLevel::INFO);
  log_to_file(default_log_file_path());
  show_debug_traces(!options.quiet);
  int status = EXIT_TRANSFER_FAILED;
  try {
    if (options.station) {
      StationSettings settings;
      settings.firmware_dir = std::filesystem::path(options.fdir.toStdU16String());
      settings.all_ports = options.station_all;
      settings.match = options.match;
      settings.record_file = options.record_file;
      if (options.demo_ports_file) use_demo_remotes(settings, *options.demo_ports_file);
      status = run_station(settings, PROGRAM_NAME);
    } else {
      log_program_start(Logger("Model"), PROGRAM_NAME);
      status = transfer_on_terminal(options);
    }
  } catch (const std::exception& error) {
    fail_unexpectedly(print_progress, error);
  }
  stop_handled();
  return status;
}
