// Saves a picture of every wizard screen as the window shows it, for
// looking at by eye: window_screenshots OUTPUT_DIR, run in a directory that
// holds assets/ (under Xvfb or the offscreen platform; QT_SCALE_FACTOR=2
// shows a screen scaled to 200 %). Besides the screens: the failure screen
// with several reasons, one of them from a real transfer to a port that is
// not there, the focus on a Next button, WELCOME once the firmware folder
// has been checked, and a window closing while its transfer is due.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <iostream>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/appview.h"
#include "ymodem_applet/engine/logging.h"
#include "ymodem_applet/window/theme.h"

namespace {

void settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

const char* status_text(AppState state) {
  switch (state) {
    case AppState::UPDATING:
      return "Sending 1 of 3";
    case AppState::WARNING:
    case AppState::PUT_DUT_INUP:
    case AppState::WAIT_PORT:
    case AppState::WAIT_START:
      return "Connecting to port:/dev/ttyACM0";
    default:
      return nullptr;
  }
}

bool save(YModelUpdateApp& wizard, const QDir& out, const std::string& base) {
  settle(150);
  const QString file = out.filePath(QString::fromStdString(base) + ".png");
  if (!wizard.Window()->grab().save(file)) {
    std::cerr << "Cannot write " << file.toStdString() << '\n';
    return false;
  }
  std::cout << file.toStdString() << " " << wizard.Window()->width() << "x" << wizard.Window()->height() << '\n';
  return true;
}

// Reasons as the transfer gives them: short, naming a folder, and long.
constexpr const char* FAILURES[][2]{
    {"failed_never_answered", "The receiver did not ask for the start of the transfer within 60 s"},
    {"failed_no_files", "No valid files found!"},
    {"failed_long_reason",
     "An unexpected error ended the transfer: the serial driver reported an input/output error while the "
     "device was being reset, and the read that followed found the port closed by the operating system"},
};

bool save_failures(YModelUpdateApp& wizard, const QDir& out) {
  for (const auto& [base, reason] : FAILURES) {
    wizard.progress_cb(ProgressEvents::ABORTED, std::string(reason));
    if (!save(wizard, out, base)) return false;
  }
  return true;
}

// From a result screen through the wizard to a transfer whose port has
// gone by the time it opens.
bool save_port_failure(YModelUpdateApp& wizard, PortList& ports, const QDir& out) {
  wizard.go_next_state();
  wizard.go_next_state();
  ports.push_back("/dev/ttyACM9");
  settle(1500);
  wizard.Window()->findChild<QPushButton*>("next_button")->click();
  settle(500);
  return save(wizard, out, "failed_port_not_found");
}

// A second window whose transfer is due in a few seconds, closed on its
// UPDATING screen: the picture is taken while the close waits.
bool save_closing(const QDir& out) {
  PortList ports;
  YModelUpdateApp wizard(
      AppModelSeams{.enumerate_ports = [&ports] { return ports; }, .update_delay = std::chrono::milliseconds(3000)});
  wizard.Window()->show();
  for (int i = 0; i < 3; ++i) wizard.go_next_state();
  ports.push_back("/dev/ttyACM9");
  settle(1500);
  wizard.Window()->findChild<QPushButton*>("next_button")->click();
  bool saved = false;
  QTimer::singleShot(800, wizard.Window(), [&] { saved = save(wizard, out, "closing"); });
  wizard.Window()->close();
  while (wizard.Window()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return saved;
}

bool save_focus(YModelUpdateApp& wizard, const QDir& out) {
  QApplication::setActiveWindow(wizard.Window());
  wizard.render_screen(AppState::WAIT_START);
  return save(wizard, out, "wait_start_focus");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: window_screenshots OUTPUT_DIR\n";
    return 2;
  }
  apply_light_dark_blue_theme();
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // So that the reasons end with their "Details:" link.
  log_to_file(std::filesystem::path(argv[1]) / "updater.log");
  // No port appears until the last picture, whose transfer starts at once.
  PortList ports;
  YModelUpdateApp wizard(
      AppModelSeams{.enumerate_ports = [&ports] { return ports; }, .update_delay = std::chrono::milliseconds(0)});
  wizard.Window()->show();
  auto* status = wizard.Window()->findChild<QLabel*>("status");
  // WELCOME once the firmware folder has been checked: a folder without
  // firmware files shows why it cannot be sent.
  settle(500);
  if (!save(wizard, out, "welcome_checked")) return 1;
  for (int value = 0; value < static_cast<int>(AppState::END_ENUM); ++value) {
    const auto state = static_cast<AppState>(value);
    wizard.render_screen(state);
    const std::string base = QString::fromLatin1(name(state).data()).toLower().toStdString();
    if (!save(wizard, out, base)) return 1;
    // The longest status text each screen can carry, to see it beside the buttons.
    if (const char* text = status_text(state)) {
      status->setText(QString::fromLatin1(text));
      if (!save(wizard, out, base + "_status")) return 1;
    }
  }
  return save_failures(wizard, out) && save_focus(wizard, out) && save_port_failure(wizard, ports, out) &&
                 save_closing(out)
             ? 0
             : 1;
}
