// Turns the close request into a call of the close hook, and Enter into a
// press of the default button.
#include "ymodem_applet/window/mainwindow.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// A plain widget counts as a filler to a screen reader; this one is the
// program's window, and its name is its title.
QAccessibleInterface* window_accessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(MainWindow::staticMetaObject.className())) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

MainWindow::MainWindow(std::function<void()> close_hook) : _close_hook(std::move(close_hook)) {
  static const bool factory_installed = (QAccessible::installFactory(window_accessible), true);
  (void)factory_installed;
  // No maximise button: the wizard's layout has one size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Ignored, so the window stays on screen until the hook has shut the
  // model down and lets the window go.
  event->ignore();
  _close_hook();
}

// Reached when no button has the focus: a focused button takes Enter and
// Return itself.
void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QWidget::keyPressEvent(event);
    return;
  }
  for (QPushButton* button : findChildren<QPushButton*>()) {
    // A default button that cannot be pressed takes the key all the same,
    // so that Enter never reaches another button.
    if (button->isDefault()) {
      if (button->isVisible() && button->isEnabled()) button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}
