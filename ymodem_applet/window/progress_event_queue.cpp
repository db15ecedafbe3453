#include "ymodem_applet/window/progress_event_queue.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type EVENT_POSTED = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void ProgressEventQueue::post(ProgressEvents event, ProgressData data) {
  post([this, event, data = std::move(data)] { _handler(event, data); });
}

void ProgressEventQueue::post(std::function<void()> work) {
  QEvent* bare = nullptr;
  {
    std::lock_guard lock(_events_mutex);
    _events.push_back(std::move(work));
    // Made under the lock, like the queued event, so that its making is
    // ordered before the UI thread reads it (see event()).
    bare = new QEvent(EVENT_POSTED);
  }
  // One bare event per queued event: each delivery takes the oldest.
  QCoreApplication::postEvent(this, bare);
}

void ProgressEventQueue::close() { _closed = true; }

bool ProgressEventQueue::event(QEvent* event) {
  // Qt's own queue synchronises through code that race detectors cannot
  // see; taking our lock first makes the bare event's making visibly
  // happen before this read of it.
  { std::lock_guard lock(_events_mutex); }
  if (event->type() != EVENT_POSTED) return QObject::event(event);
  handle_oldest();
  return true;
}

void ProgressEventQueue::handle_oldest() {
  std::function<void()> oldest;
  {
    std::lock_guard lock(_events_mutex);
    oldest = std::move(_events.front());
    _events.pop_front();
  }
  // Taken off the queue even when dropped, so the queue never grows.
  if (!_closed) oldest();
}
