// The command-line transfer tool: sends the firmware files of a directory
// to a serial port, one line per progress event, without any window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "ymodem_applet/logging.h"
#include "ymodem_applet/terminal_progress.h"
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
      "\nExit status:\n"
      "  0  every file and the end of the batch were acknowledged\n"
      "     (or the remote went away or stayed silent after the end of the batch)\n"
      "  1  the transfer failed, the port could not be opened, or no firmware file\n"
      "     was found\n"
      "  2  the command line was wrong\n").arg(DEFAULT_PORT);
}

struct Options {
  QString port;
  QString fdir;
  bool quiet = false;
};

// Exits with 0 after a help option and with 2 and the usage after a bad
// command line: asking for help never goes on to a transfer.
Options parse_options(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Sends the *.bin and then the *.sfb files of a directory over YMODEM.");
  // Qt's help option also brings --help-all; both only print the help here.
  parser.addHelpOption();
  const QCommandLineOption port_option({"p", "port"}, "COM port", "port", DEFAULT_PORT);
  const QCommandLineOption fdir_option({"d", "fdir"}, "directory of files", "fdir");
  const QCommandLineOption quiet_option({"q", "quiet"}, "no debug trace lines; event and file lines stay");
  parser.addOption(port_option);
  parser.addOption(fdir_option);
  parser.addOption(quiet_option);
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n%s: error: %s\n", qPrintable(usage_text(parser)), PROGRAM_NAME,
                 qPrintable(parser.errorText()));
    std::exit(EXIT_USAGE);
  }
  if (parser.isSet("help") || parser.isSet("help-all")) {
    std::printf("%s", qPrintable(help_text(parser)));
    std::exit(0);
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "%s\n%s: error: unrecognized arguments: %s\n", qPrintable(usage_text(parser)),
                 PROGRAM_NAME, qPrintable(parser.positionalArguments().join(' ')));
    std::exit(EXIT_USAGE);
  }
  return {parser.value(port_option), parser.isSet(fdir_option) ? parser.value(fdir_option) : ".",
          parser.isSet(quiet_option)};
}

int transfer(const Options& options) {
  const bool live = standard_error_is_terminal();
  TerminalProgress display(stderr);
  const std::vector<std::filesystem::path>* batch = nullptr;
  YModemUpdateModel model(options.port.toStdString(), std::filesystem::path(options.fdir.toStdU16String()),
                          [&](ProgressEvents event, const ProgressData& data) {
                            print_progress(event, data);
                            if (!live) return;
                            // The batch is known once its first file is on its way.
                            if (event == ProgressEvents::UPDATE_STATE && batch) {
                              display.start_batch(*std::exchange(batch, nullptr));
                            }
                            display.on_event(event, data);
                          });
  batch = &model.files_list;
  model.send_files();
  const bool succeeded = model.outcome() == TransferOutcome::succeeded;
  if (live) display.finish(succeeded);
  return succeeded ? 0 : EXIT_TRANSFER_FAILED;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(PROGRAM_NAME);
  configure_logging(LogLevel::INFO);
  log_to_file(default_log_file_path());
  const Options options = parse_options(QCoreApplication::arguments());
  show_debug_traces(!options.quiet);
  try {
    return transfer(options);
  } catch (const std::exception& error) {
    fail_unexpectedly(print_progress, error);
    return EXIT_TRANSFER_FAILED;
  }
}
