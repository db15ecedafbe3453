// Saves a picture of every wizard screen as the window shows it, for
// looking at by eye: window_screenshots OUTPUT_DIR, run in a directory that
// holds assets/ (under Xvfb or the offscreen platform).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <iostream>

#include "ymodem_applet/appmodel.h"
#include "ymodem_applet/appview.h"
#include "ymodem_applet/theme.h"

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

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: window_screenshots OUTPUT_DIR\n";
    return 2;
  }
  apply_light_dark_blue_theme();
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // No port ever appears, and no transfer starts while the pictures are taken.
  YModelUpdateApp wizard(AppModelSeams{.enumerate_ports = [] { return PortList{}; }});
  wizard.Window()->show();
  auto* status = wizard.Window()->findChild<QLabel*>("status");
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
  return 0;
}
