// The wizard's top-level window: a plain widget whose close request, from
// the window manager or from close(), goes to a hook instead of closing it
// (the hook decides when the window goes), and whose Enter and Return keys
// press its default button, as in a dialog.
#pragma once

#include <QWidget>
#include <functional>

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(std::function<void()> close_hook);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> _close_hook;
};
