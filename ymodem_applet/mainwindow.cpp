// Turns the close request into a call of the close hook.
#include "ymodem_applet/mainwindow.h"

#include <QCloseEvent>

MainWindow::MainWindow(std::function<void()> close_hook) : _close_hook(std::move(close_hook)) {}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignored, so the window stays on screen until the hook has shut the
  // model down and lets the window go.
  event->ignore();
  _close_hook();
}
