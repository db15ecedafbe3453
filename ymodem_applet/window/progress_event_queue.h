// Hands progress events, and other work, from any thread to the UI thread:
// post() returns at once, and the UI thread calls the handler for each
// event, or runs the work, one at a time, in the order posted. Only a bare event crosses Qt's queue; the
// events themselves travel in a queue under our own lock, which race
// detectors can follow, unlike Qt's internal event queue.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "ymodem_applet/appenum.h"

class QEvent;

class ProgressEventQueue : public QObject {
 public:
  using Handler = std::function<void(ProgressEvents event, const ProgressData& data)>;

  // The handler runs on the thread that owns the queue: the one that creates it.
  explicit ProgressEventQueue(Handler handler) : _handler(std::move(handler)) {}

  // Any thread.
  void post(ProgressEvents event, ProgressData data);
  // Any thread: `work` runs on the UI thread, after the events posted before it.
  void post(std::function<void()> work);
  // UI thread: events and work not yet handled, and those posted from now
  // on, are dropped without reaching the handler.
  void close();

 protected:
  bool event(QEvent* event) override;

 private:
  void handle_oldest();

  Handler _handler;
  bool _closed = false;  // UI thread only
  std::mutex _events_mutex;
  // Each event already bound to the handler.
  std::deque<std::function<void()>> _events;
};
