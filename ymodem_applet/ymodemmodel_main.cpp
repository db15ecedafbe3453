// The command-line transfer tool: sends the firmware files of a directory
// to a serial port, one line per progress event, without any window.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "ymodem_applet/logging.h"
#include "ymodem_applet/ymodemmodel.h"

namespace {

constexpr int EXIT_TRANSFER_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* PROGRAM_NAME = "ZEdiraVeviduziDidudez";

// Qt names the program by the path it was started with; the usage names it
// by its own name, wherever it lies.
QString usage_text(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  const QString started_as = QCoreApplication::arguments().constFirst();
  text.replace(text.indexOf(started_as), started_as.size(), PROGRAM_NAME);
  return text;
}

struct Options {
  QString port;
  QString fdir;
};

// Exits with 0 after a help option and with 2 and the usage after a bad
// command line: asking for help never goes on to a transfer.
Options parse_options(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Sends the *.bin and then the *.sfb files of a directory over YMODEM.");
  // Qt's help option also brings --help-all; both only print the help here.
  parser.addHelpOption();
  const QCommandLineOption port_option({"p", "port"}, "COM port", "port", "/dev/ttyACM0");
  const QCommandLineOption fdir_option({"d", "fdir"}, "directory of files", "fdir");
  parser.addOption(port_option);
  parser.addOption(fdir_option);
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "%s\n%s: error: %s\n", qPrintable(usage_text(parser)), PROGRAM_NAME,
                 qPrintable(parser.errorText()));
    std::exit(EXIT_USAGE);
  }
  if (parser.isSet("help") || parser.isSet("help-all")) {
    std::printf("%s", qPrintable(usage_text(parser)));
    std::exit(0);
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "%s\n%s: error: unrecognized arguments: %s\n", qPrintable(usage_text(parser)),
                 PROGRAM_NAME, qPrintable(parser.positionalArguments().join(' ')));
    std::exit(EXIT_USAGE);
  }
  return {parser.value(port_option), parser.isSet(fdir_option) ? parser.value(fdir_option) : "."};
}

int transfer(const Options& options) {
  YModemUpdateModel model(options.port.toStdString(), std::filesystem::path(options.fdir.toStdU16String()));
  model.send_files();
  return model.outcome() == TransferOutcome::succeeded ? 0 : EXIT_TRANSFER_FAILED;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(PROGRAM_NAME);
  configure_logging(LogLevel::INFO);
  const Options options = parse_options(QCoreApplication::arguments());
  try {
    return transfer(options);
  } catch (const std::exception& error) {
    print_progress(ProgressEvents::ABORTED, unexpected_failure_reason(error));
    return EXIT_TRANSFER_FAILED;
  }
}
