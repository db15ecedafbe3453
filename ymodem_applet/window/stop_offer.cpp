/*
 * Puts the stop question in a message box and runs the callback only when the stop button is
 * clicked. Each box deletes itself on closing, and the QPointer then turns null, so nothing here
 * deletes it.
 */
#include "ymodem_applet/window/stop_offer.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

constexpr const char* TITLE = "Stop the update?";
constexpr const char* QUESTION = "The remote is still being updated.";
constexpr const char* CONSEQUENCE =
    "If you stop now, the remote is told to cancel the update, and it has to be updated again. "
    "If you keep updating, the window closes once the update has ended.";

}  // namespace

StopOffer::StopOffer(QWidget& window, std::function<void()> stop) : _window(window), _stop(std::move(stop)) {}

// The box belongs to the window and may outlive this object, whose pointer its click handler
// holds.
StopOffer::~StopOffer() { withdraw(); }

void StopOffer::show() {
  if (is_shown()) return;
  auto* box = new QMessageBox(QMessageBox::Warning, TITLE, QUESTION, QMessageBox::NoButton, &_window);
  box->setObjectName("stop_offer");
  box->setInformativeText(CONSEQUENCE);
  QPushButton* stop = box->addButton("Stop the update", QMessageBox::DestructiveRole);
  stop->setObjectName("stop_update_button");
  QPushButton* keep = box->addButton("Keep updating", QMessageBox::RejectRole);
  keep->setObjectName("keep_updating_button");
  // The safe answer is the one that Enter and Escape give.
  box->setDefaultButton(keep);
  box->setEscapeButton(keep);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Escape counts as a click on keep, so it ends here without calling anything.
  _answered = QObject::connect(box, &QMessageBox::buttonClicked, box, [this, stop](QAbstractButton* clicked) {
    if (clicked == stop) _stop();
  });
  _box = box;
  box->open();
}

void StopOffer::withdraw() {
  if (!_box) return;
  // Closed without an answer: neither button counts as pressed.
  QObject::disconnect(_answered);
  _box->close();
  _box = nullptr;
}

// A closed box exists until the event loop deletes it, so the pointer alone does not prove it is
// showing.
bool StopOffer::is_shown() const { return _box && _box->isVisible(); }
