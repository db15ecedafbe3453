// Runs a function on the thread that owns the inbox once for every post(),
// from whichever thread posts, in the order posted, without the poster
// waiting. Only a bare event crosses the threads: what the function works
// on travels by the caller's own means (a queue under its own lock), which
// race detectors can follow, unlike Qt's internal event queue.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

class CallInbox : public QObject {
 public:
  explicit CallInbox(std::function<void()> on_call) : _on_call(std::move(on_call)) {}
  void post();

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void()> _on_call;
};
