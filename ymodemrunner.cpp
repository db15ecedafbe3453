// The windowed updater: sets up logging and the look, then runs the wizard
// until its window is closed.
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMessageBox>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>

#include "ymodem_applet/appview.h"
#include "ymodem/utf8_path.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/engine/resources.h"
#include "ymodem_applet/engine/worker_thread.h"
#include "ymodem_applet/window/start_up_ahead.h"
#include "ymodem_applet/window/theme.h"
#include "ymodem_applet/engine/version.h"

namespace {

constexpr const char* PROGRAM_NAME = "ymodemrunner";

// The wizard takes no arguments of its own but --version, which is
// answered before the window system is asked for: it works without a
// display too. Whatever else is given is left to Qt (-platform and the like).
bool asks_for_version(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version" || argument == "-v") return true;
  }
  return false;
}

void set_program_name_and_version() {
  QCoreApplication::setApplicationName(PROGRAM_NAME);
  QCoreApplication::setApplicationVersion(updater_version());
}

// Prints "ymodemrunner 1.0.0" (in a message box where a Windows program has
// no console) and exits.
[[noreturn]] void show_version(int argc, char** argv) {
  QCoreApplication core(argc, argv);
  set_program_name_and_version();
  QCommandLineParser().showVersion();
}

// A person who started the wizard from a desktop sees no console and no
// log: where a display is there, a message box tells why it cannot start
// and where it looked. Platforms without one (offscreen) get only the record.
void tell_why_it_cannot_start(const std::exception& error) {
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return;
  const std::string folder = ymodem::utf8_text(resource_base_directory() / "assets");
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvanta Update Tool"),
                  QStringLiteral("The updater cannot start."), QMessageBox::Close);
  box.setInformativeText(QString::fromStdString(error.what() + std::string("\n\nIt looked for its pictures in ") +
                                                folder + ". Reinstall the updater, or download it again."));
  box.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_version(argc, argv)) show_version(argc, argv);
  std::jthread fonts(read_font_configuration);
  QApplication application(argc, argv);
  const WorkerThread bus(connect_session_bus);
  set_program_name_and_version();
  configure_logging(LogLevel::INFO);
  log_to_file(default_log_file_path());
  log_program_start(Logger("View"), PROGRAM_NAME);
  apply_light_dark_blue_theme();
  fonts.join();
  // A missing or unreadable image: one record naming it, no crash; the log
  // file keeps it for a person whose desktop shows no console.
  std::optional<YModelUpdateApp> window;
  try {
    window.emplace();
  } catch (const std::exception& error) {
    Logger("View").error(error.what());
    tell_why_it_cannot_start(error);
    return 1;
  }
  try {
    window->run();
  } catch (const std::exception& error) {
    Logger("View").error(error.what());
    return 1;
  }
  return 0;
}
