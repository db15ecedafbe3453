// The question a close asks while the transfer goes on: stop the update, or
// keep it running until its end. It is window-modal and never blocks: the
// window goes on drawing and handling the transfer's events meanwhile.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <functional>

class QMessageBox;
class QWidget;

class StopOffer {
 public:
  // `stop` is called when the person chooses to stop the update.
  StopOffer(QWidget& window, std::function<void()> stop);
  ~StopOffer();
  StopOffer(const StopOffer&) = delete;
  StopOffer& operator=(const StopOffer&) = delete;

  // Asks, unless the question is already shown.
  void show();
  // Takes the question back unanswered: the transfer ended by itself.
  void withdraw();
  bool is_shown() const;

 private:
  QWidget& _window;
  std::function<void()> _stop;
  QPointer<QMessageBox> _box;
  QMetaObject::Connection _answered;
};
