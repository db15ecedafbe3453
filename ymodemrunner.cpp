// The windowed updater: sets up logging and the look, then runs the wizard
// until its window is closed.
#include <QApplication>
#include <exception>

#include "ymodem_applet/appview.h"
#include "ymodem_applet/logging.h"
#include "ymodem_applet/theme.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  configure_logging(LogLevel::INFO);
  log_to_file(default_log_file_path());
  apply_light_dark_blue_theme();
  try {
    YModelUpdateApp window;
    window.run();
  } catch (const std::exception& error) {
    // A missing or unreadable image: one record naming it, no crash; the
    // log file keeps it for a person whose desktop shows no console.
    Logger("View").error(error.what());
    return 1;
  }
  return 0;
}
