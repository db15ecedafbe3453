/*
 * Posts one bare Qt event per call and runs the stored function when that event is delivered.
 */
#include "ymodem_applet/call_inbox.h"

#include <QCoreApplication>

namespace {

const QEvent::Type CALL_EVENT = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Qt's queue owns the event and deletes it.
void CallInbox::post() { QCoreApplication::postEvent(this, new QEvent(CALL_EVENT)); }

bool CallInbox::event(QEvent* event) {
  if (event->type() != CALL_EVENT) return QObject::event(event);
  _on_call();
  return true;
}
